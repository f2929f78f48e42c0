#include "menubar/panel/VQMenuAppWindow.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(VQMenuAppWindow, TwoClosesStartOneFadeAndThePanelComesBackOpaque)
{
    VQMenuAppWindow panel;
    panel.resize(300, 263);
    panel.show();
    QSignalSpy closed(&panel, &VQMenuAppWindow::didClose);
    panel.closePanel();
    panel.closePanel();
    EXPECT_TRUE(panel.isClosing());
    EXPECT_TRUE(panel.isVisible()) << "it fades before it goes";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, 30000));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(panel.isClosing());
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0);
}

TEST(VQMenuAppWindow, ALowerPanelShowsTheTopOfItsViewAtTheViewsOwnSize)
{
    VQMenuAppWindow panel;
    auto *view = new QWidget;
    view->setFixedSize(300, 263);
    panel.setContentView(view);
    for (const int height : {263, 44, 120, 263}) {
        SCOPED_TRACE(height);
        panel.resize(300, height);
        EXPECT_EQ(view->geometry(), QRect(0, 0, 300, 263));
    }
}

} // namespace
