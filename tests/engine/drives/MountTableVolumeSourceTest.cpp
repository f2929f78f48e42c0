#include "engine/drives/MountTableVolumeSource.h"

#include "TestSupport.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

const QByteArray kRoot = "21 1 0:20 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
const QByteArray kSticks = "40 21 0:40 / /media/A rw - vfat /dev/sdb1 rw\n"
                           "41 21 0:41 / /media/B rw - vfat /dev/sdc1 rw\n";

} // namespace

// Volumes that come and go are announced; a receiver may drop the source from its callback (the
// monitor that owns it may end there): nothing more is announced and nothing of it is touched.
TEST(MountTableVolumeSourceTest, AReceiverMayDropTheSourceFromItsCallback)
{
    testsupport::TempDir dir;
    const QString table = dir.file(QStringLiteral("mountinfo"));
    ASSERT_TRUE(testsupport::writeFile(table, kRoot));
    auto *source = new engine::MountTableVolumeSource(table, QStringLiteral("/home/u"));
    EXPECT_TRUE(source->volumes().isEmpty());

    QStringList mounted;
    QObject::connect(source, &engine::VolumeSource::volumeDidMount, source,
                     [&](const QString &volume) { mounted.append(volume); });
    ASSERT_TRUE(testsupport::writeFile(table, kRoot + kSticks));
    source->refresh();
    EXPECT_EQ(mounted, (QStringList{QStringLiteral("/media/A"), QStringLiteral("/media/B")}));

    QStringList unmounted;
    QPointer<engine::MountTableVolumeSource> alive(source);
    QObject::connect(source, &engine::VolumeSource::volumeDidUnmount, [&](const QString &volume) {
        unmounted.append(volume);
        delete alive.data();
    });
    ASSERT_TRUE(testsupport::writeFile(table, kRoot));
    source->refresh();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(unmounted, QStringList{QStringLiteral("/media/A")});
}
