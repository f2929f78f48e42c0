/*
 * Tests that bezierPathWithRect traces a rectangle clockwise from its top-left and swaps each
 * corner whose bit is set for one cubic quarter arc of the given radius. The helpers turn a path
 * into the points it passes through and build the points each corner combination should give. The
 * tests compare the two, check the winding by the fill polygon's signed area, check the bounding
 * box, and check that rounded corners leave the corner pixels outside.
 */
#include "widgets/views/BezierPath.h"

#include <QList>
#include <QPolygonF>
#include <gtest/gtest.h>

using widgets::bezierPathWithRect;

namespace {

// The rectangle spans x 10 to 110 and y 20 to 60. With radius 6, a rounded top-right corner runs
// from (104,20) to (110,26).
const QRectF kRect(10, 20, 100, 40);
constexpr qreal kRadius = 6;

struct Corner
{
    unsigned bit;
    QPointF point;
};

// Used only to count set bits and to locate each corner pixel, so the order of entries does not
// matter.
const Corner kCorners[] = {
    {widgets::RoundTopLeft, kRect.topLeft()},
    {widgets::RoundBottomLeft, kRect.bottomLeft()},
    {widgets::RoundBottomRight, kRect.bottomRight()},
    {widgets::RoundTopRight, kRect.topRight()},
};

int curveCount(const QPainterPath &path)
{
    int curves = 0;
    for (int i = 0; i < path.elementCount(); ++i)
        curves += path.elementAt(i).isCurveTo() ? 1 : 0;
    return curves;
}

// The points the path passes through, in order: the ends of its lines and curves.
QList<QPointF> passedPoints(const QPainterPath &path)
{
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // A curve takes three elements: two control points and then its end. Stepping i by two
        // lands on the end and skips the control points.
        if (e.isCurveTo())
            i += 2; // two control points, then the end
        const QPointF end = path.elementAt(i);
        // Drops a point equal to the one before it, so a segment ending where the last one ended
        // adds nothing.
        if (points.isEmpty() || points.last() != end)
            points.append(end);
    }
    return points;
}

// Where a path with `bits` must pass, clockwise from its start: a sharp corner is one point, a rounded
// one the two ends of its arc.
QList<QPointF> expectedPoints(unsigned bits)
{
    const qreal l = kRect.left(), r = kRect.right(), t = kRect.top(), b = kRect.bottom(), k = kRadius;
    // With only RoundTopLeft set, this gives (16,20), (110,20), (110,60), (10,60), (10,26),
    // (16,20). The first and last points match because the path returns to its start.
    auto round = [bits](unsigned bit) { return (bits & bit) != 0; };
    QList<QPointF> points;
    points << (round(widgets::RoundTopLeft) ? QPointF(l + k, t) : QPointF(l, t));
    if (round(widgets::RoundTopRight))
        points << QPointF(r - k, t) << QPointF(r, t + k);
    else
        points << QPointF(r, t);
    if (round(widgets::RoundBottomRight))
        points << QPointF(r, b - k) << QPointF(r - k, b);
    else
        points << QPointF(r, b);
    if (round(widgets::RoundBottomLeft))
        points << QPointF(l + k, b) << QPointF(l, b - k);
    else
        points << QPointF(l, b);
    if (round(widgets::RoundTopLeft))
        points << QPointF(l, t + k) << QPointF(l + k, t);
    else
        points << QPointF(l, t);
    return points;
}

// Twice the signed area; positive when the points run clockwise on screen (y grows downwards).
qreal signedArea(const QPolygonF &polygon)
{
    qreal sum = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i];
        // Wraps the last point back to the first, so the polygon counts as closed even if its
        // final point does not repeat its first.
        const QPointF b = polygon[(i + 1) % polygon.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return sum;
}

} // namespace

TEST(BezierPathTest, EveryCombinationOfCornersRunsClockwiseFromTheTopLeftBackToItsStart)
{
    // Steps through every value from 0 up to RoundAllCorners, so each mix of corner bits is built
    // once.
    for (unsigned bits = 0; bits <= widgets::RoundAllCorners; ++bits) {
        SCOPED_TRACE(testing::Message() << "corners " << bits);
        const QPainterPath path = bezierPathWithRect(kRect, kRadius, bits);

        const QPointF start = (bits & widgets::RoundTopLeft) != 0
                                  ? QPointF(kRect.left() + kRadius, kRect.top())
                                  : kRect.topLeft();
        ASSERT_GT(path.elementCount(), 0);
        EXPECT_TRUE(path.elementAt(0).isMoveTo());
        EXPECT_EQ(QPointF(path.elementAt(0)), start);
        EXPECT_EQ(QPointF(path.elementAt(path.elementCount() - 1)), start);
        // The top edge is drawn first: the second point lies on it, to the right of the start.
        EXPECT_EQ(path.elementAt(1).y, kRect.top());
        EXPECT_GT(path.elementAt(1).x, start.x());

        int rounded = 0;
        for (const Corner &corner : kCorners)
            rounded += (bits & corner.bit) != 0 ? 1 : 0;
        const QList<QPointF> passed = passedPoints(path);
        const QList<QPointF> expected = expectedPoints(bits);
        ASSERT_EQ(passed.size(), expected.size());
        for (int i = 0; i < passed.size(); ++i) {
            EXPECT_NEAR(passed[i].x(), expected[i].x(), 1e-9) << "point " << i;
            EXPECT_NEAR(passed[i].y(), expected[i].y(), 1e-9) << "point " << i;
        }
        // A quarter arc is one cubic segment.
        EXPECT_EQ(curveCount(path), rounded);
        // A positive twice-area means the outline winds clockwise on screen.
        EXPECT_GT(signedArea(path.toFillPolygon()), 0);
        // Arcs stay inside their corner and touch both edges, so rounding never shrinks or grows
        // the box.
        EXPECT_EQ(path.boundingRect(), kRect);
    }
}

TEST(BezierPathTest, StraightEdgesAloneAreFourLinesWithoutClosing)
{
    const QPainterPath path = bezierPathWithRect(kRect, kRadius, 0);
    // With no rounded corners the path is one moveTo and four lineTo elements. The last lineTo
    // returns to the top-left, and no separate close element is added.
    ASSERT_EQ(path.elementCount(), 5);
    const QPointF expected[] = {kRect.topLeft(), kRect.topRight(), kRect.bottomRight(), kRect.bottomLeft(),
                                kRect.topLeft()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QPointF(path.elementAt(i)), expected[i]) << "element " << i;
}

TEST(BezierPathTest, RoundedCornersLeaveTheCornerPixelsOutside)
{
    const QPainterPath path = bezierPathWithRect(kRect, kRadius, widgets::RoundAllCorners);
    for (const Corner &corner : kCorners) {
        // Steps one unit toward the centre. For the top-left this tests (11,21), which lies about
        // 7.07 from the arc centre (16,26), beyond the radius of 6.
        const QPointF inward((corner.point.x() < kRect.center().x()) ? 1 : -1,
                             (corner.point.y() < kRect.center().y()) ? 1 : -1);
        EXPECT_FALSE(path.contains(corner.point + inward)) << "corner bit " << corner.bit;
    }
    EXPECT_TRUE(path.contains(kRect.center()));
}
