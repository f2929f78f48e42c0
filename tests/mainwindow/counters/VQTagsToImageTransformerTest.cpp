#include "mainwindow/counters/VQTagsToImageTransformer.h"

#include <gtest/gtest.h>

namespace {

bool isRed(QColor c)
{
    return c.alpha() > 200 && c.red() > 200 && c.green() < 110 && c.blue() < 110;
}

bool isGreen(QColor c)
{
    return c.alpha() > 200 && c.green() > 150 && c.red() < 120 && c.blue() < 140;
}

// Green first, red last: 17 x 11 points drawn at twice the size, red leftmost and on top of green.
TEST(VQTagsToImageTransformerTest, DotsOverlapWithTheLastTagLeftmostOnTop)
{
    const QImage image = VQTagsToImageTransformer().transform(QVariant::fromValue(QList<int>{2, 6}));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(34, 22));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(17, 11));
    EXPECT_TRUE(isRed(image.pixelColor(6, 11)));    // 3 points in: red alone
    EXPECT_TRUE(isRed(image.pixelColor(17, 11)));   // 8.5 points: both dots, red on top
    EXPECT_TRUE(isGreen(image.pixelColor(28, 11))); // 14 points: green alone
    EXPECT_EQ(image.pixelColor(33, 0).alpha(), 0);  // the corners stay clear
}

// One dot is 11 x 11 points; each more adds 6; a list given as plain numbers reads the same.
TEST(VQTagsToImageTransformerTest, SizeGrowsBySixPointsPerTag)
{
    const VQTagsToImageTransformer transformer;
    for (int n = 1; n <= 7; ++n) {
        QList<int> indexes;
        for (int i = 1; i <= n; ++i)
            indexes.append(i);
        const QImage image = transformer.transform(QVariant::fromValue(indexes));
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF((n - 1) * 6 + 11, 11)) << n;
    }
    EXPECT_EQ(transformer.transform(QVariantList{2, 6}),
              transformer.transform(QVariant::fromValue(QList<int>{2, 6})));
}

// Indices without a colour (0, 8, negative) draw the empty dot; an empty list or a value that is not
// a list of numbers gives no image.
TEST(VQTagsToImageTransformerTest, UnknownColoursAreEmptyDotsAndNonListsGiveNothing)
{
    const VQTagsToImageTransformer transformer;
    const QImage empty = VQTagsToImageTransformer::imageForColorIndexes({0});
    EXPECT_EQ(VQTagsToImageTransformer::imageForColorIndexes({8}), empty);
    EXPECT_EQ(VQTagsToImageTransformer::imageForColorIndexes({-3}), empty);
    EXPECT_NE(VQTagsToImageTransformer::imageForColorIndexes({6}), empty);
    EXPECT_FALSE(isRed(empty.pixelColor(11, 11)));

    EXPECT_TRUE(transformer.transform(QVariant::fromValue(QList<int>{})).isNull());
    EXPECT_TRUE(transformer.transform(QVariantList{}).isNull());
    EXPECT_TRUE(transformer.transform(QVariant()).isNull());
    EXPECT_TRUE(transformer.transform(QStringLiteral("2,6")).isNull());
    EXPECT_TRUE(transformer.transform(QVariantList{QStringLiteral("2")}).isNull());
}

} // namespace
