#include "platform/Settings.h"

#include "TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(SettingsTest, DefaultsAnswerReadsButAreNeverWritten)
{
    testsupport::TempDir dir;
    const QString file = dir.file(QStringLiteral("s.conf"));
    {
        platform::Settings settings(file);
        settings.registerDefaults(
            {{QStringLiteral("AutoLockMode"), 3}, {QStringLiteral("EnableSecureErase"), true}});
        EXPECT_EQ(settings.integerValue(QStringLiteral("AutoLockMode")), 3);
        EXPECT_TRUE(settings.boolValue(QStringLiteral("EnableSecureErase")));
        EXPECT_FALSE(settings.contains(QStringLiteral("AutoLockMode")));
        EXPECT_FALSE(settings.value(QStringLiteral("Missing")).isValid());
        settings.setValue(QStringLiteral("EraseMode"), 2);
        settings.sync();
    }
    const QByteArray written = testsupport::readFile(file);
    EXPECT_TRUE(written.contains("EraseMode=2"));
    EXPECT_FALSE(written.contains("AutoLockMode"));

    platform::Settings reopened(file);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("EraseMode")), 2);
}

TEST(SettingsTest, StoredValueWinsAndChangesAreAnnounced)
{
    testsupport::TempDir dir;
    platform::Settings settings(dir.file(QStringLiteral("s.conf")));
    settings.registerDefaults({{QStringLiteral("VQTrackApp"), false}});
    QSignalSpy spy(&settings, &platform::Settings::valueChanged);

    settings.setValue(QStringLiteral("VQTrackApp"), true);
    EXPECT_TRUE(settings.boolValue(QStringLiteral("VQTrackApp")));
    settings.remove(QStringLiteral("VQTrackApp"));
    EXPECT_FALSE(settings.boolValue(QStringLiteral("VQTrackApp")));

    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("VQTrackApp"));
}
