/*
 * Tests of the small view widgets and helpers in widgets/views. Each painted view is drawn off
 * screen by `rendered` at a chosen size, and single pixels are checked with `expectColor`, so
 * every check rests on where a colour lands, not on how it is drawn. The other tests check widget
 * attributes, hit testing and geometry, or call pure helpers directly. Table-driven tests loop
 * over a `Case` array under `SCOPED_TRACE`, so a failure names its case.
 */
#include "WidgetTestSupport.h"
#include "widgets/views/QXBetaGradientView.h"
#include "widgets/views/RZColoredView.h"
#include "widgets/views/ResourceImage.h"
#include "widgets/views/ScreenFit.h"
#include "widgets/views/VQBackgroundView.h"
#include "widgets/views/VQColorableBackgroundView.h"
#include "widgets/views/VQCustomizableLine.h"
#include "widgets/views/VQLeftBackgroundView.h"
#include "widgets/views/VQRefuseClickTextField.h"
#include "widgets/views/VQVibrantImageView.h"
#include "widgets/views/ViewBackgroundColor.h"
#include "widgets/views/WindowAdditions.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

using testsupport::expectColor;
using testsupport::rendered;

} // namespace

// With no strings set, the line is grey 0.7 and opaque. The white string sets all three colour
// components, and the alpha string sets the alpha. A horizontal line fills only the bottom row; a
// vertical one fills column 0, with a white edge at alpha 0.1 in column 1.
TEST(VQCustomizableLineTest, DrawsItsGreyAlongTheBottomOrDownTheLeftWithALightEdge)
{
    struct Case
    {
        const char *name;
        bool vertical;
        QString white;
        QString alpha;
        QColor expected;
    };
    const Case cases[] = {
        {"no strings: grey 0.7, opaque", false, {}, {}, QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1)},
        {"white string only", false, QStringLiteral("0.2"), {}, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1)},
        {"both strings", false, QStringLiteral("1"), QStringLiteral("0.5"), QColor::fromRgbF(1, 1, 1, 0.5f)},
        {"vertical", true, QStringLiteral("0"), {}, QColor::fromRgbF(0, 0, 0, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VQCustomizableLine line;
        line.setIsVertical(c.vertical);
        // `isNull`, not `isEmpty`: the `{}` fields are null QStrings, so the setter is skipped and
        // the view's own default is what gets drawn.
        if (!c.white.isNull())
            line.setWhiteComponentString(c.white);
        if (!c.alpha.isNull())
            line.setAlphaComponentString(c.alpha);
        // At 20×10, the horizontal checks read column 10 at bottom row 9 and the clear row 8 above
        // it. The vertical checks read row 5 across columns 0 to 2.
        const QImage image = rendered(line, QSize(20, 10));
        if (c.vertical) {
            expectColor(image.pixelColor(0, 5), c.expected, "the line");
            expectColor(image.pixelColor(1, 5), QColor::fromRgbF(1, 1, 1, 0.1f), "the light edge");
            EXPECT_EQ(image.pixelColor(2, 5).alpha(), 0);
        } else {
            expectColor(image.pixelColor(10, 9), c.expected, "the line");
            EXPECT_EQ(image.pixelColor(10, 8).alpha(), 0);
        }
    }
}

// A view counts as opaque only when its colour is valid, has alpha 255 and the radius is 0. An
// invalid QColor counts as not opaque.
TEST(RZColoredViewTest, IsOpaqueOnlyWhenItsColourIsOpaqueAndItsCornersSquare)
{
    struct Case
    {
        const char *name;
        QColor color;
        double radius;
        bool opaque;
    };
    const Case cases[] = {
        {"opaque, square", QColor(10, 20, 30), 0, true},
        {"half transparent", QColor(10, 20, 30, 128), 0, false},
        {"opaque, rounded", QColor(10, 20, 30), 6, false},
        {"no colour", QColor(), 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RZColoredView view;
        view.setSolidColor(c.color);
        view.setCornerRadius(c.radius);
        EXPECT_EQ(view.isOpaque(), c.opaque);
        // `WA_OpaquePaintEvent` must follow `isOpaque`: with a translucent fill or rounded
        // corners, what lies behind still shows, so Qt must not skip drawing it.
        EXPECT_EQ(view.testAttribute(Qt::WA_OpaquePaintEvent), c.opaque);
    }
}

TEST(RZColoredViewTest, RoundedCornersStayClear)
{
    RZColoredView view;
    view.setSolidColor(QColor(200, 10, 10));
    view.setCornerRadius(8);
    const QImage image = rendered(view, QSize(40, 30));
    // With radius 8, the corner pixel (0,0) lies outside the rounded shape and stays fully clear,
    // while the centre (20,15) takes the exact colour.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    expectColor(image.pixelColor(20, 15), QColor(200, 10, 10), "the middle");
}

TEST(GradientViewsTest, FadeUpwardsFromTheBottomEdge)
{
    QXBetaGradientView beta;
    beta.setGradientColor(QColor(0, 0, 255));
    const QImage band = rendered(beta, QSize(10, 100));
    // The bounds 240 and 10 leave room for interpolation: the band runs from the colour at the
    // bottom row to nothing at its top.
    EXPECT_GT(band.pixelColor(5, 99).alpha(), 240) << "the colour at the bottom edge";
    // Row `100 - kBandHeight` is the band's top row in a 100-pixel-high view, so the band is
    // counted up from the bottom edge.
    EXPECT_LT(band.pixelColor(5, 100 - QXBetaGradientView::kBandHeight).alpha(), 10) << "faded out";
    EXPECT_EQ(band.pixelColor(5, 10).alpha(), 0) << "above the band";

    QXBetaGradientView plain;
    // Without a colour, the gradient's first stop is opaque white and its last stop is fully
    // transparent.
    EXPECT_EQ(plain.simpleGradient().first().second, QColor::fromRgbF(1, 1, 1, 1));
    EXPECT_EQ(plain.simpleGradient().last().second.alphaF(), 0);

    VQLeftBackgroundView left;
    const QImage column = rendered(left, QSize(10, 100));
    // The left background goes from a darker grey at the bottom to a lighter one at the top,
    // checked at rows 99 and 0.
    expectColor(column.pixelColor(5, 99), QColor::fromRgbF(0.23f, 0.23f, 0.26f, 1), "the bottom");
    expectColor(column.pixelColor(5, 0), QColor::fromRgbF(0.28f, 0.28f, 0.30f, 1), "the top");
}

TEST(VQColorableBackgroundViewTest, FillsWithItsColourOnlyOnceItHasOne)
{
    VQColorableBackgroundView view;
    // Before any colour is set, nothing is filled. Afterwards the fill keeps the colour's own
    // alpha of 200.
    EXPECT_EQ(rendered(view, QSize(10, 10)).pixelColor(5, 5).alpha(), 0);
    view.setBackgroundColor(QColor(1, 2, 3, 200));
    expectColor(rendered(view, QSize(10, 10)).pixelColor(5, 5), QColor(1, 2, 3, 200), "the fill");
}

TEST(ViewBackgroundColorTest, ATranslucentColourMakesAnOpaqueViewNonOpaque)
{
    QWidget view;
    // A widget that was never given a colour returns an invalid QColor.
    EXPECT_FALSE(widgets::backgroundColor(&view).isValid());

    view.setAttribute(Qt::WA_OpaquePaintEvent);
    widgets::setBackgroundColor(&view, QColor(10, 10, 10));
    // An opaque colour keeps the opaque flag already set; a translucent one clears it.
    EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(widgets::backgroundColor(&view), QColor(10, 10, 10));

    widgets::setBackgroundColor(&view, QColor(10, 10, 10, 100));
    EXPECT_FALSE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(widgets::backgroundColor(&view), QColor(10, 10, 10, 100));
}

TEST(VQRefuseClickTextFieldTest, ClicksGoToWhatLiesBehind)
{
    QWidget window;
    window.resize(100, 100);
    QWidget behind(&window);
    behind.setGeometry(0, 0, 100, 100);
    VQRefuseClickTextField label(&window);
    label.setText(QStringLiteral("Label"));
    label.setGeometry(10, 10, 80, 20);
    label.raise();
    // Point (20,20) lies inside the label's rectangle (10..90, 10..30), and the label is raised.
    // Even so, `childAt` finds `behind`, so the label never takes mouse hits.
    EXPECT_EQ(window.childAt(20, 20), &behind);
}

TEST(VQVibrantImageViewTest, ShowsTheShapeOfItsImageInTheTextColour)
{
    QImage source(4, 4, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    source.setPixelColor(1, 1, QColor(255, 0, 0, 255));
    source.setPixelColor(2, 2, QColor(0, 255, 0, 128));

    VQVibrantImageView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    view.setPalette(palette);
    view.setImage(QPixmap::fromImage(source));

    // Each pixel takes the WindowText colour and keeps the source's alpha: opaque red becomes
    // opaque blue, green at 128 becomes blue at 128, and clear stays clear.
    const QImage shown = view.pixmap().toImage();
    expectColor(shown.pixelColor(1, 1), QColor(0, 0, 255, 255), "an opaque pixel");
    expectColor(shown.pixelColor(2, 2), QColor(0, 0, 255, 128), "a half transparent pixel");
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0);

    palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
    // Only the palette changes here, with no new `setImage`, so the view must keep its source
    // image and tint it again.
    view.setPalette(palette);
    expectColor(view.pixmap().toImage().pixelColor(1, 1), QColor(255, 255, 255), "after a palette change");
}

TEST(WindowAdditionsTest, CenterRelativeToWindowPutsTheCentresTogether)
{
    struct Case
    {
        const char *name;
        QRect other; // empty: no other window
        QSize own;
        QPoint origin;
    };
    // Worked case: the larger window's centre is (100+200, 200+150) = (300,350). A 200×100 window
    // centred there starts at (200,300). The smaller window's centre is (150,250), so a 300×200
    // window starts at (0,150).
    const Case cases[] = {
        {"over a larger window", QRect(100, 200, 400, 300), QSize(200, 100), QPoint(200, 300)},
        {"over a smaller window", QRect(100, 200, 100, 100), QSize(300, 200), QPoint(0, 150)},
        {"no other window", QRect(), QSize(200, 100), QPoint(-100, -50)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget other;
        other.setGeometry(c.other);
        QWidget window;
        window.resize(c.own);
        widgets::centerRelativeToWindow(&window, c.other.isNull() ? nullptr : &other);
        EXPECT_EQ(window.frameGeometry().topLeft(), c.origin);
        EXPECT_EQ(window.size(), c.own);
    }
}

TEST(ResourceImageTest, EveryImageOfTheControlsRendersAtTheAskedSizeAndRatio)
{
    for (const char *name : {"VelmoIconBackground", "VelmoIconRoundPassword", "VelmoIconShadow", "SearchIcon",
                             "SearchInactive"}) {
        SCOPED_TRACE(name);
        // Asking for 15×16 at ratio 2 must give a 30×32 pixel image whose device-independent size
        // is still 15×16.
        const QImage image = widgets::resourceImage(QLatin1String(name), QSize(15, 16), 2);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(30, 32));
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(15, 16));
    }
}

TEST(VQBackgroundViewTest, TheSourceListStripAndTheContentHaveTheirOwnGradients)
{
    VQBackgroundView background;
    const QImage wide = rendered(background, QSize(400, 100));
    expectColor(wide.pixelColor(5, 99), QColor::fromRgbF(0.23f, 0.23f, 0.26f, 1), "the strip's bottom");
    // Column `kDefaultLeftWidth - 1` is the strip's last column and `kDefaultLeftWidth` is the
    // content's first, so the border between the two gradients is checked exactly.
    expectColor(wide.pixelColor(VQBackgroundView::kDefaultLeftWidth - 1, 0),
                QColor::fromRgbF(0.28f, 0.28f, 0.30f, 1), "the strip's top");
    expectColor(wide.pixelColor(VQBackgroundView::kDefaultLeftWidth, 99),
                QColor::fromRgbF(0.28f, 0.28f, 0.31f, 1), "the content's bottom");
    expectColor(wide.pixelColor(399, 0), QColor::fromRgbF(0.33f, 0.33f, 0.35f, 1), "the content's top");

    // No wider than 350: the content's gradient alone.
    const QImage narrow = rendered(background, QSize(VQBackgroundView::kNarrowWidth, 100));
    // At `kNarrowWidth`, column 5 shows the content's bottom colour, so the strip is not drawn at
    // all.
    expectColor(narrow.pixelColor(5, 99), QColor::fromRgbF(0.28f, 0.28f, 0.31f, 1), "a narrow window");
}

TEST(ScreenFitTest, AWindowIsCutAndMovedIntoTheAvailableArea)
{
    struct Case
    {
        const char *name;
        // The outer size is the client size plus the decoration margins.
        QRect frame; // outer top-left, client size
        QMargins decorations;
        QSize minimum;
        QRect fitted;
    };
    const QRect area(0, 30, 800, 570); // a panel of 30 pixels at the top
    // The margins add 2 to the width and 25 to the height of the outer frame.
    const QMargins titleBar(1, 24, 1, 1);
    const std::vector<Case> cases = {
        {"inside", QRect(100, 100, 400, 300), titleBar, {}, QRect(100, 100, 400, 300)},
        {"larger than the area", QRect(0, 0, 860, 600), {}, {}, QRect(0, 30, 800, 570)},
        {"larger, with decorations", QRect(0, 0, 860, 600), titleBar, {}, QRect(0, 30, 798, 545)},
        {"past the right and bottom", QRect(700, 500, 300, 200), titleBar, {}, QRect(498, 375, 300, 200)},
        {"above the panel", QRect(100, 0, 300, 200), titleBar, {}, QRect(100, 30, 300, 200)},
        {"left of the screen", QRect(-50, 100, 300, 200), {}, {}, QRect(0, 100, 300, 200)},
        // Never below the minimum size; its top-left corner stays inside.
        {"minimum larger than the area",
         QRect(50, 50, 1000, 1000),
         {},
         QSize(900, 600),
         QRect(0, 30, 900, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(widgets::fitFrameIntoArea(c.frame, c.decorations, area, c.minimum), c.fitted);
    }
}
