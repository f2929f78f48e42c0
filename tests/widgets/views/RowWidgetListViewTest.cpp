#include "widgets/views/RowWidgetListView.h"

#include <QLabel>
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

} // namespace
