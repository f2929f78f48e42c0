#include "mainwindow/lists/VQItemCellView.h"

#include "SourceListTestSupport.h"
#include "vault/VQItem.h"
#include "widgets/switch/VQSwitchButton.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class VQItemCellViewTest : public sourcelisttest::SourceListFixture
{
};

TEST(VQItemCellViewFolderTest, ShowsTheFolderOfTheItemShortenedBelowHome)
{
    struct Case
    {
        QString origin, home, shown;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("/home/ann/Documents/a.txt"), QStringLiteral("/home/ann"),
         QStringLiteral("~/Documents")},
        {QStringLiteral("/home/ann/a.txt"), QStringLiteral("/home/ann/"), QStringLiteral("~")},
        {QStringLiteral("/home/anna/a.txt"), QStringLiteral("/home/ann"), QStringLiteral("/home/anna")},
        {QStringLiteral("/srv/a.txt"), QStringLiteral("/home/ann"), QStringLiteral("/srv")},
        {QStringLiteral("/a.txt"), QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("/srv/a.txt"), QString(), QStringLiteral("/srv")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VQItemCellView::displayedFolder(c.origin, c.home), c.shown) << c.origin.toStdString();
}

TEST_F(VQItemCellViewTest, ShowsItsItemAndReportsPresses)
{
    VQVaultManager &vaults = unlocked();
    const VQVault::Ptr vault = vaults.defaultVault();
    ASSERT_TRUE(vault);
    const VQItem::Ptr item = addItem(vault, QStringLiteral("plans.txt"));
    ASSERT_TRUE(item);

    VQItemCellView cell;
    cell.setItem(item.get());
    EXPECT_EQ(cell.title()->text(), QStringLiteral("plans.txt"));
    EXPECT_FALSE(cell.subTitle()->text().isEmpty());
    EXPECT_TRUE(cell.revealButton()->isEnabled());

    QSignalSpy switched(&cell, &VQItemCellView::switchClicked);
    QSignalSpy revealed(&cell, &VQItemCellView::revealClicked);
    cell.processButton()->click();
    cell.revealButton()->click();
    ASSERT_EQ(switched.size(), 1);
    EXPECT_EQ(switched.constFirst().constFirst().value<VQItem *>(), item.get());
    ASSERT_EQ(revealed.size(), 1);

    // A hidden item cannot be revealed.
    item->setIsHidden(true);
    EXPECT_TRUE(vaulttest::pumpUntil([&] { return !cell.revealButton()->isEnabled(); }));

    // Nothing shown, nothing reported.
    cell.setItem(nullptr);
    EXPECT_TRUE(cell.title()->text().isEmpty());
    cell.processButton()->click();
    EXPECT_EQ(switched.size(), 1);
}

} // namespace
