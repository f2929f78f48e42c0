/*
 * Checks two value transformers against tables: each case pairs an input QVariant with the exact
 * string expected, and a failure prints the input through QVariant::toString. The size cases pin
 * the locale and the unit wording. The path cases show which variant types are read at all.
 */
#include "shared/ValueTransformers.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TEST(ValueTransformersTest, NodeSizeToString)
{
    // A fixed US English locale keeps the decimal point and unit words stable. For example,
    // 1500000 must read "1.5", not "1,5".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Number and unit are joined by U+00A0, the no-break space, so every expected string builds it
    // explicitly. Decimal units apply: 1500000 gives 1.5 MB, and 2500 shows in KB with no
    // decimals. The largest qulonglong gives 18446.7441 PB. An empty, negative or non-numeric
    // value gives "Zero".
    const QString nbsp = QString(QChar(0x00a0));
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(), QStringLiteral("Zero") + nbsp + QStringLiteral("KB")},
        {QVariant(qulonglong(1500000)), QStringLiteral("1.5") + nbsp + QStringLiteral("MB")},
        {QVariant(int(2500)), QStringLiteral("2") + nbsp + QStringLiteral("KB")},
        {QVariant(qlonglong(-5)), QStringLiteral("Zero") + nbsp + QStringLiteral("KB")},
        {QVariant(QStringLiteral("not a number")), QStringLiteral("Zero") + nbsp + QStringLiteral("KB")},
        {QVariant(qulonglong(18446744073709551615ULL)),
         QStringLiteral("18446.7441") + nbsp + QStringLiteral("PB")},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(shared::nodeSizeToString(value), expected) << qPrintable(value.toString());
    // Restores the system locale so later tests do not inherit US English. The EXPECT checks above
    // do not abort, so this line is always reached.
    QLocale::setDefault(QLocale::system());
}

TEST(ValueTransformersTest, PathToParentPath)
{
    // A trailing slash is dropped before the parent is taken, and the parent of "/" is "/". A bare
    // name, an empty string, an empty variant or an int gives a null QString. A QByteArray holding
    // a path also gives an empty result, even though it would convert to a string.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(QStringLiteral("/home/user/file.txt")), QStringLiteral("/home/user")},
        {QVariant(QStringLiteral("/home/user/folder/")), QStringLiteral("/home/user")},
        {QVariant(QStringLiteral("/file")), QStringLiteral("/")},
        {QVariant(QStringLiteral("/")), QStringLiteral("/")},
        {QVariant(QStringLiteral("file")), QString()},
        {QVariant(QStringLiteral("")), QString()},
        {QVariant(), QString()},
        {QVariant(42), QString()},
        {QVariant(QByteArray("/a/b")), QString()},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(shared::pathToParentPath(value), expected) << qPrintable(value.toString());
}

} // namespace
