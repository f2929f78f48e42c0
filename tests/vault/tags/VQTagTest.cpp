/*
 * Checks VQTag from three sides: the colour index and icon read from the title's text after its
 * first newline, the description string, and member bookkeeping. On the bookkeeping side, items
 * are listed once, insertions and removals are announced under the key "items", and the unhidden
 * count follows hiding done on a worker. The last test destroys a tag while its member lives on,
 * then hides that member, so the tag must have dropped its interest in the item when it was
 * destroyed. makeItem and runOnWorker come from the shared tag test support.
 */
#include "vault/tags/VQTag.h"

#include "TagsTestSupport.h"

#include <QImageReader>
#include <gtest/gtest.h>
#include <limits>

using namespace tagstest;
using namespace vaulttest;

namespace {

class VQTagTest : public TagsFixture
{
};

} // namespace

TEST(VQTagColor, TheColourComesFromTheTagStringAndPicksTheImage)
{
    // The expected icons are SVG resources decoded through QImage; without the plugin every
    // expected image would be null and the ASSERT_FALSE below would stop the test, so it is
    // skipped instead.
    if (!QImageReader::supportedImageFormats().contains("svg"))
        GTEST_SKIP() << "Qt's svg image plugin is not installed (qt6-svg-dev)";
    // One title with the colour index and icon image name it must give.
    struct Case
    {
        const char *title;
        qint64 colorIndex;
        const char *image;
    };
    // The number after the first newline is read leniently. "Work\n 4x" gives 4 because the space
    // is skipped and the trailing text ignored. "Work\n12\nmore" gives 12. Values past qint64
    // saturate to its max or min. Only 1 to 7 pick a coloured image; 0, 8 and above, and negatives
    // all give TagEmpty.
    const Case cases[] = {
        {"Work", 0, "TagEmpty"},
        {"Work\n1", 1, "TagGray"},
        {"Work\n2", 2, "TagGreen"},
        {"Work\n3", 3, "TagPurple"},
        {"Work\n4", 4, "TagBlue"},
        {"Work\n5", 5, "TagYellow"},
        {"Work\n6", 6, "TagRed"},
        {"Work\n7", 7, "TagOrange"},
        {"Work\n8", 8, "TagEmpty"},
        {"Work\n12\nmore", 12, "TagEmpty"},
        {"Work\n 4x", 4, "TagBlue"},
        {"Work\n", 0, "TagEmpty"},
        {"Work\n-3", -3, "TagEmpty"},
        {"Work\n99999999999999999999", std::numeric_limits<qint64>::max(), "TagEmpty"},
        {"Work\n-99999999999999999999", std::numeric_limits<qint64>::min(), "TagEmpty"},
    };
    for (const Case &c : cases) {
        // The tag is built from the whole string, suffix included, and title() must return it
        // unchanged.
        const VQTag tag(QString::fromUtf8(c.title));
        EXPECT_EQ(tag.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(tag.colorIndex(), c.colorIndex) << c.title;
        // The reference image is loaded from the same Qt resource path the tag is expected to use,
        // and the two QImages are compared pixel for pixel.
        const QImage expected(QStringLiteral(":/images/tags/%1.svg").arg(QLatin1String(c.image)));
        ASSERT_FALSE(expected.isNull()) << c.image;
        EXPECT_EQ(tag.icon(), expected) << c.title;
    }
    // The red image is red and the empty one has no colour in its middle.
    const QImage red = VQTag(QStringLiteral("Work\n6")).icon();
    // Samples the centre pixel: a strong red channel with a weak green one shows the red image was
    // drawn, not merely loaded.
    const QColor middle = red.pixelColor(red.width() / 2, red.height() / 2);
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 120);
    const QImage empty = VQTag(QStringLiteral("Work")).icon();
    // A fully transparent centre shows the uncoloured image really has no fill there.
    EXPECT_EQ(empty.pixelColor(empty.width() / 2, empty.height() / 2).alpha(), 0);
}

TEST(VQTagDescription, ShowsTheNameWithoutItsColourSuffix)
{
    struct Case
    {
        const char *title;
        const char *shown;
    };
    // The description ends with the name before the newline and the index. An empty title leaves
    // two spaces where the name goes, and "\n3" gives an empty name with index 3.
    const Case cases[] = {
        {"Work\n6", " Work ; Color Index = 6>"},
        {"Work\n12", " Work ; Color Index = 12>"},
        {"Work", " Work ; Color Index = 0>"},
        {"W", " W ; Color Index = 0>"},
        {"", "  ; Color Index = 0>"},
        {"\n3", "  ; Color Index = 3>"},
    };
    for (const Case &c : cases) {
        const VQTag tag(QString::fromUtf8(c.title));
        const QString description = tag.description();
        // Only the prefix and suffix are checked because the text between them is the object's
        // address, which changes from run to run.
        EXPECT_TRUE(description.startsWith(QStringLiteral("<Class VQTag : 0x"))) << description.toStdString();
        EXPECT_TRUE(description.endsWith(QString::fromUtf8(c.shown))) << description.toStdString();
    }
}

TEST_F(VQTagTest, MembersAreAnnouncedAndTheirVisibleCountFollowsHiding)
{
    VQTag tag(QStringLiteral("Work"));
    // Each entry records the kind of change and the positions in items() it concerns.
    QList<std::pair<platform::ObservableObject::ChangeKind, platform::ObservableObject::Indexes>> changes;
    // The lambda's context is the tag, so an emission from a worker is queued and the record is
    // appended on the tag's thread.
    QObject::connect(&tag, &platform::ObservableObject::valuesDidChange, &tag,
                     [&](platform::ObservableObject::ChangeKind kind,
                         const platform::ObservableObject::Indexes &indexes, const QByteArray &key) {
                         EXPECT_EQ(key, "items");
                         changes.append({kind, indexes});
                     });
    int countAnnouncements = 0;
    QObject::connect(&tag, &VQTag::unhiddenItemsCountChanged, &tag, [&] { ++countAnnouncements; });

    VQItem::Ptr first = makeItem(QStringLiteral("a"));
    VQItem::Ptr second = makeItem(QStringLiteral("b"));
    // The second item is hidden before it joins, so after the adds the count must be 1, not 2.
    ASSERT_TRUE(second->setIsHidden(true));
    runOnWorker([&] {
        tag.addItem(first);
        tag.addItem(second);
        // This third add must produce neither a list entry nor an announcement; the expected
        // changes below hold only two insertions.
        tag.addItem(first); // a member is listed once
    });
    EXPECT_EQ(tag.items(), (QList<VQItem::Ptr>{first, second}));
    EXPECT_EQ(tag.unhiddenItemsCount(), 1u);
    using Kind = platform::ObservableObject::ChangeKind;
    // Each insertion names the index the new member took: 0 for the first, 1 for the second.
    EXPECT_EQ(changes, (decltype(changes){{Kind::Insertion, {0}}, {Kind::Insertion, {1}}}));

    // Hiding and unhiding on a worker change the count, announced on the main thread.
    countAnnouncements = 0;
    runOnWorker([&] { first->setIsHidden(true); });
    // The count reaches 0, not 1, because the second item was already hidden.
    EXPECT_EQ(tag.unhiddenItemsCount(), 0u);
    runOnWorker([&] {
        first->setIsHidden(false);
        second->setIsHidden(false);
    });
    EXPECT_EQ(tag.unhiddenItemsCount(), 2u);
    // Only that at least one announcement arrived is checked; the number per change is not pinned.
    EXPECT_GT(countAnnouncements, 0);

    changes.clear();
    runOnWorker([&] { tag.removeItem(first.get()); });
    EXPECT_EQ(tag.items(), QList<VQItem::Ptr>{second});
    EXPECT_EQ(tag.unhiddenItemsCount(), 1u);
    // The first item sat at position 0, so its removal is announced at index 0.
    EXPECT_EQ(changes, (decltype(changes){{Kind::Removal, {0}}}));
    // A former member no longer moves the count; an item that is not a member changes nothing.
    first->setIsHidden(true);
    tag.removeItem(first.get());
    EXPECT_EQ(tag.unhiddenItemsCount(), 1u);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(VQTagTest, ADestroyedTagIsNoLongerToldOfItsMembers)
{
    VQItem::Ptr item = makeItem(QStringLiteral("a"));
    {
        // The tag is destroyed at the end of this block while the item it held lives on.
        VQTag tag(QStringLiteral("Work"));
        tag.addItem(item);
    }
    // The tag unregistered itself: hiding the item calls no listener that is gone.
    EXPECT_TRUE(item->setIsHidden(true));
    EXPECT_TRUE(item->setIsHidden(false));
}
