#include "widgets/views/ElidedLabel.h"

#include <QHBoxLayout>
#include <gtest/gtest.h>

namespace {

const QString kLong =
    QStringLiteral("A quarterly report on everything that happened in the north office.pdf");

// A label narrower than its text shows the text shortened with "…" at whole letters, never cut.
TEST(ElidedLabelTest, ShortensWithAnEllipsisAndTellsIt)
{
    struct Case
    {
        const char *name;
        Qt::TextElideMode mode;
        bool keepsStart;
        bool keepsEnd;
    };
    const std::vector<Case> cases = {
        {"end", Qt::ElideRight, true, false},
        {"middle", Qt::ElideMiddle, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        widgets::ElidedLabel label;
        label.setElideMode(c.mode);
        label.setText(kLong);
        label.resize(label.fontMetrics().horizontalAdvance(kLong) / 2, 20);
        const QString shown = label.shownText();
        EXPECT_TRUE(label.isElided());
        EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
        EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), label.width());
        const QStringList parts = shown.split(QStringLiteral("…"));
        ASSERT_EQ(parts.size(), 2);
        EXPECT_TRUE(kLong.startsWith(parts[0]));
        EXPECT_TRUE(kLong.endsWith(parts[1]));
        EXPECT_EQ(!parts[0].isEmpty(), c.keepsStart);
        EXPECT_EQ(!parts[1].isEmpty(), c.keepsEnd);
        EXPECT_EQ(label.text(), kLong) << "the text itself stays whole";

        // Wide enough: the whole text, nothing shortened.
        label.resize(label.fontMetrics().horizontalAdvance(kLong) + 10, 20);
        EXPECT_FALSE(label.isElided());
        EXPECT_EQ(label.shownText(), kLong);
    }
}

// A layout may narrow the label below its text: its minimum is the ellipsis, not the whole text.
TEST(ElidedLabelTest, LetsALayoutNarrowIt)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new widgets::ElidedLabel(&row);
    label->setText(kLong);
    layout->addWidget(label, 1);
    EXPECT_LT(row.minimumSizeHint().width(), label->fontMetrics().horizontalAdvance(kLong) / 4);
    row.resize(120, 30);
    layout->activate();
    EXPECT_EQ(label->width(), 120);
    EXPECT_TRUE(label->isElided());
}

} // namespace
