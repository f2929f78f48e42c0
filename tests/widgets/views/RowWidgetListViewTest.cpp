#include "widgets/views/RowWidgetListView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace {

constexpr int kWaitMs = 30000;

class RowWidgetListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList rows;
        for (int i = 0; i < 1000; ++i)
            rows << QStringLiteral("row %1").arg(i);
        model.setStringList(rows);
        QObject::connect(&view, &widgets::RowWidgetListView::rowWidgetAdded, [this](QWidget *widget) {
            live.insert(widget);
            ++added;
        });
        QObject::connect(&view, &widgets::RowWidgetListView::rowWidgetRemoved,
                         [this](QWidget *widget) { EXPECT_EQ(live.erase(widget), 1u); });
        view.setModel(&model);
        view.setRowWidgetFactory([](const QModelIndex &index, QWidget *parent) {
            auto *label = new QLabel(index.data().toString(), parent);
            return label;
        });
        view.resize(240, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kWaitMs));
        settle();
    }

    // Lets the view finish its delayed layout: every visible row has its widget in its place.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                QCoreApplication::processEvents();
                const QRect visible = view.viewport()->rect();
                for (int row = 0; row < model.rowCount(); ++row) {
                    const QRect rect = view.visualRect(model.index(row));
                    QWidget *widget = view.rowWidget(row);
                    if (rect.intersects(visible) != (widget != nullptr) ||
                        (widget && widget->geometry() != rect))
                        return false;
                }
                return true;
            },
            kWaitMs));
    }

    // Every widget sits on its row, shows that row, and every visible row has one.
    void expectWidgetsOnVisibleRows()
    {
        const QRect visible = view.viewport()->rect();
        int shown = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            const bool onScreen = view.visualRect(index).intersects(visible);
            QWidget *widget = view.rowWidget(row);
            EXPECT_EQ(widget != nullptr, onScreen) << "row " << row;
            if (!widget)
                continue;
            ++shown;
            EXPECT_EQ(widget->geometry(), view.visualRect(index)) << "row " << row;
            EXPECT_EQ(static_cast<QLabel *>(widget)->text(), index.data().toString()) << "row " << row;
        }
        EXPECT_EQ(view.rowWidgetCount(), shown);
        EXPECT_EQ(int(live.size()), shown);
        EXPECT_GT(shown, 0);
        EXPECT_LT(shown, 50);
    }

    QStringListModel model;
    std::set<QWidget *> live;
    int added = 0;
    widgets::RowWidgetListView view;
};

TEST_F(RowWidgetListViewTest, OnlyVisibleRowsHaveWidgets)
{
    expectWidgetsOnVisibleRows();
    EXPECT_TRUE(view.rowWidget(0));

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    settle();
    expectWidgetsOnVisibleRows();
    EXPECT_FALSE(view.rowWidget(0));
    EXPECT_TRUE(view.rowWidget(999));

    view.resize(240, 400);
    settle();
    expectWidgetsOnVisibleRows();
}

TEST_F(RowWidgetListViewTest, FollowsRowsThatComeAndGo)
{
    QWidget *second = view.rowWidget(1);
    ASSERT_TRUE(second);

    model.removeRows(0, 1);
    settle();
    expectWidgetsOnVisibleRows();
    // The row that moved up keeps its widget.
    EXPECT_EQ(view.rowWidget(0), second);

    model.insertRows(0, 3);
    for (int row = 0; row < 3; ++row)
        model.setData(model.index(row), QStringLiteral("new %1").arg(row));
    settle();
    // A widget made before its row had data shows what the row showed then; rows are told apart by
    // their index, so a new widget is made for each new row.
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(view.rowWidget(row));
    EXPECT_EQ(view.rowWidget(3), second);

    model.setStringList({QStringLiteral("only")});
    settle();
    expectWidgetsOnVisibleRows();
    EXPECT_EQ(live.size(), 1u);

    view.setRowWidgetFactory({});
    EXPECT_TRUE(live.empty());
    EXPECT_EQ(view.rowWidgetCount(), 0);
}

// A control of a row half scrolled out of the list takes the focus: by the keyboard (or any way but a
// click) the whole row comes into view first, so that a key acts only on a row the user sees; a click
// leaves the list where it is, under the pointer. A row that scrolls out of sight with the focus leaves
// it to the list, not to another row (which would pull the list back).
TEST_F(RowWidgetListViewTest, AControlTakingTheFocusByTheKeyboardScrollsItsRowIntoView)
{
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setRowWidgetFactory([](const QModelIndex &index, QWidget *parent) {
        auto *row = new QWidget(parent);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *button = new QPushButton(index.data().toString(), row);
        button->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(button);
        return row;
    });
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, kWaitMs));
    const int rowHeight = view.visualRect(model.index(0)).height();
    ASSERT_GT(rowHeight, 4);
    QScrollBar *bar = view.verticalScrollBar();
    const QRect visible = view.viewport()->rect();
    const auto buttonOf = [&](int row) -> QPushButton * {
        QWidget *widget = view.rowWidget(row);
        return widget ? widget->findChild<QPushButton *>() : nullptr;
    };
    const auto wholeInView = [&](int row) { return visible.contains(view.visualRect(model.index(row))); };

    struct Case
    {
        const char *name;
        Qt::FocusReason reason;
        bool scrolls;
    };
    const Case cases[] = {{"Tab", Qt::TabFocusReason, true},
                          {"Shift+Tab", Qt::BacktabFocusReason, true},
                          {"a shortcut", Qt::ShortcutFocusReason, true},
                          {"the window's activation", Qt::ActiveWindowFocusReason, true},
                          {"the program", Qt::OtherFocusReason, true},
                          {"a click", Qt::MouseFocusReason, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool above : {true, false}) {
            SCOPED_TRACE(above ? "the row cut at the top" : "the row cut at the bottom");
            view.setFocus(Qt::OtherFocusReason);
            // Row 50 half out of the list, at its top or at its bottom.
            const int top = 50 * rowHeight;
            bar->setValue(above ? top + rowHeight / 2 : top + rowHeight / 2 - visible.height());
            settle();
            ASSERT_FALSE(wholeInView(50));
            QPushButton *button = buttonOf(50);
            ASSERT_TRUE(button);
            const int before = bar->value();

            button->setFocus(c.reason);
            ASSERT_TRUE(button->hasFocus());
            EXPECT_EQ(wholeInView(50), c.scrolls);
            if (!c.scrolls)
                EXPECT_EQ(bar->value(), before);
            settle();
            EXPECT_EQ(buttonOf(50), button) << "the row keeps its widget";
        }
    }

    // The focused row scrolls out of sight: the list has the focus, and stays where it was scrolled.
    bar->setValue(50 * rowHeight);
    settle();
    buttonOf(50)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(buttonOf(50)->hasFocus());
    bar->setValue(50 * rowHeight + 3 * rowHeight / 2);
    settle();
    EXPECT_FALSE(view.rowWidget(50));
    EXPECT_TRUE(view.hasFocus());
    EXPECT_EQ(bar->value(), 50 * rowHeight + 3 * rowHeight / 2);
}

} // namespace
