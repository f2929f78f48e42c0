// What the tray's reports of clicks on the icon become: the XEmbed icon reports a double click as a
// click followed by a double click, which is one click for the panel (it opens and stays open).

#include "menubar/TrayStatusItem.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(TrayStatusItem, EachReportOfTheTrayIsOneClickOneMenuRequestOrNothing)
{
    using Reason = QSystemTrayIcon::ActivationReason;
    struct Case
    {
        const char *name;
        std::vector<Reason> reports;
        int clicks;
        int menus;
    };
    const std::vector<Case> cases = {
        {"a click", {QSystemTrayIcon::Trigger}, 1, 0},
        {"a double click", {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}, 1, 0},
        {"two clicks", {QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger}, 2, 0},
        {"a right click", {QSystemTrayIcon::Context}, 0, 1},
        {"a middle click", {QSystemTrayIcon::MiddleClick}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrayStatusItem item;
        EXPECT_FALSE(item.trayIcon()) << "the icon is made only when it is shown";
        item.show();
        ASSERT_TRUE(item.trayIcon());
        QSignalSpy clicks(&item, &VQMenuStatusItem::clicked);
        QSignalSpy menus(&item, &VQMenuStatusItem::contextMenuRequested);
        for (Reason reason : c.reports)
            Q_EMIT item.trayIcon()->activated(reason);
        EXPECT_EQ(clicks.count(), c.clicks);
        EXPECT_EQ(menus.count(), c.menus);
    }
}

} // namespace
