// The ring of a focused list stands out from what it rings: on the window's dark lists (the source
// list) and on the white lists (the items and the notes) alike.

#include "widgets/views/FocusRing.h"

#include "../controls/ActiveWindow.h"
#include "ColourContrast.h"
#include "widgets/controls/AccentColor.h"

#include <QListView>
#include <QPalette>
#include <QStringListModel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Whether `color` is within a few steps of the accent colour.
bool isAccent(const QColor &color)
{
    const QColor accent = widgets::accentColor();
    return std::abs(color.red() - accent.red()) <= 3 && std::abs(color.green() - accent.green()) <= 3 &&
           std::abs(color.blue() - accent.blue()) <= 3;
}

} // namespace

TEST(FocusRingTest, TheRingShowsInTheAccentColourAndStandsOutOnALightListAsOnADarkOne)
{
    struct Case
    {
        const char *name;
        QColor background;
    };
    const Case cases[] = {
        {"the white items list", QColor(Qt::white)},
        {"a light grey list", QColor(0xf2, 0xf2, 0xf2)},
        {"the dark source list", QColor(0x46, 0x46, 0x4b)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        QStringListModel model;
        auto *list = new QListView(&window);
        list->setModel(&model);
        list->setFrameShape(QFrame::NoFrame);
        QPalette palette = list->palette();
        palette.setColor(QPalette::Base, c.background);
        list->setPalette(palette);
        layout->addWidget(list);
        new widgets::FocusRing(list);
        window.resize(300, 200);
        ASSERT_TRUE(widgetstest::showActive(&window));
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->hasFocus());

        const QImage shot = window.grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        // Across the list's left edge, half way down, and across its top edge, half way along: the ring's
        // accent band is there, and next to the list's inside something of it stands out as a control's
        // outline must (3:1).
        const QPoint origin = list->mapTo(&window, QPoint(0, 0));
        const int depth = int(4 * ratio) + 1;
        const struct
        {
            QPoint start;
            QPoint step;
        } crossings[] = {
            {QPoint(int(origin.x() * ratio), int((origin.y() + list->height() / 2) * ratio)), QPoint(1, 0)},
            {QPoint(int((origin.x() + list->width() / 2) * ratio), int(origin.y() * ratio)), QPoint(0, 1)},
        };
        for (const auto &crossing : crossings) {
            bool accent = false;
            double best = 1;
            for (int i = 0; i < depth; ++i) {
                const QColor pixel = shot.pixelColor(crossing.start + crossing.step * i);
                accent = accent || isAccent(pixel);
                best = std::max(best, testsupport::contrastRatio(pixel, c.background));
            }
            EXPECT_TRUE(accent) << "the ring is drawn in the accent colour";
            EXPECT_GE(best, 3.0) << "the ring hardly shows on the list's background";
        }
    }
}
