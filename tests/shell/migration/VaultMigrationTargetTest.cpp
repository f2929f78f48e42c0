// The import end to end over a real vault manager and hide manager: a file the previous version
// had hidden comes back out of its hiding folder and is hidden again in the primary vault.

#include "shell/migration/VaultMigrationTarget.h"

#include "ArchiveFixtures.h"
#include "VaultManagerTestSupport.h"
#include "engine/hiding/VQHideManager.h"
#include "shell/migration/BaseVelmoLogic.h"
#include "shell/migration/MigrationAlert.h"
#include "shell/migration/VQMigrationAssistant.h"

#include <QPushButton>
#include <QTest>

namespace {

constexpr int kWaitMs = 60000;

class VaultMigrationTargetTest : public registrytest::VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        hideManager.setDelegate(&delegate);
        withPrimaryVault();
    }

    void TearDown() override
    {
        assistant.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // closed alerts
        VaultManagerFixture::TearDown();
    }

    QString home() const { return dir.file(QStringLiteral("home")); }

    void touch(const QString &path, const QByteArray &contents)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    registrytest::AllowingDelegate delegate;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    std::unique_ptr<VQMigrationAssistant> assistant;
};

TEST_F(VaultMigrationTargetTest, ImportsIntoThePrimaryVaultAndHidesWhatWasHidden)
{
    const QString folder = home() + QStringLiteral("/Documents/old");
    const QString original = folder + QStringLiteral("/report.final.txt");
    const QString hidden = folder + QStringLiteral("/.SYS_INDEX/") +
                           BaseVelmoLogic::encryptFileName(QStringLiteral("report.final.txt"));
    const QString visible = folder + QStringLiteral("/Notes");
    touch(hidden, "hidden words");
    touch(visible, "visible words");
    shell::PreviousVersionData data(home());
    const QString dataFile = data.pathForDataFileForApp(QStringLiteral("Velmo"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFile).absolutePath()));
    ASSERT_TRUE(data.saveFilesArrayToDisk(
        {migrationtest::record(hidden, original, 1), migrationtest::record(visible, visible, 0)}, dataFile));

    VQMigrationAssistant::Services s;
    s.home = home();
    s.target = std::make_shared<shell::VaultMigrationTarget>(manager.get(), &hideManager);
    s.trackViewIfNeeded = [](const QString &) {};
    s.trackEvent = [](const QVariantMap &) {};
    assistant = std::make_unique<VQMigrationAssistant>(s);
    QList<std::pair<quint64, bool>> results;
    QObject::connect(assistant.get(), &VQMigrationAssistant::resultsShown, [&](quint64 count, bool failed) {
        results.append({count, failed});
    });
    assistant->migrateFromVelmo1IfNeeded();
    ASSERT_TRUE(assistant->migrationAlert());
    assistant->migrationAlert()->buttons().at(0)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty() && !assistant->isRunning(); }, kWaitMs));

    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{2, false}}));
    EXPECT_FALSE(QFileInfo::exists(dataFile));
    const QList<VQItem::Ptr> items = manager->items();
    ASSERT_EQ(items.size(), 2);
    const auto itemFrom = [&](const QString &path) -> VQItem::Ptr {
        for (const VQItem::Ptr &item : items) {
            if (item->originPath() == path)
                return item;
        }
        return nullptr;
    };
    const VQItem::Ptr hiddenItem = itemFrom(original);
    ASSERT_TRUE(hiddenItem);
    EXPECT_TRUE(hiddenItem->isHidden());
    EXPECT_FALSE(QFileInfo::exists(original));
    EXPECT_FALSE(QFileInfo::exists(hidden));
    const VQItem::Ptr visibleItem = itemFrom(visible);
    ASSERT_TRUE(visibleItem);
    EXPECT_FALSE(visibleItem->isHidden());
    EXPECT_TRUE(QFileInfo::exists(visible));
}

} // namespace
