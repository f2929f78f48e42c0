// Pictures of files: previews of image files, and icons of files and types as the fallback.
#include "platform/thumbnails/Thumbs.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Encodes a solid red picture of the given size as PNG in memory, so a scaled preview can be
// checked both for its size and for its red top-left pixel.
QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Returns true at the first pixel whose alpha is not zero; an icon that is fully transparent would
// count as no picture at all.
bool hasVisiblePixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

// Each test gets its own temporary folder; write puts a file into it and fails the test if the
// write fails.
class ThumbsTest : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = dir.file(name);
        EXPECT_TRUE(testsupport::writeFile(path, data));
        return path;
    }
    testsupport::TempDir dir;
};

// The longer side is scaled to 250 and the other side keeps the ratio: 1000x500 gives 250x125 and
// 300x600 gives 125x250. The upper-case extension of tall.PNG still counts as an image.
TEST_F(ThumbsTest, ImageFilesGetAPreviewThatFits)
{
    const struct
    {
        const char *name;
        QSize size;
        QSize expected;
    } cases[] = {
        {"wide.png", QSize(1000, 500), QSize(250, 125)},
        {"tall.PNG", QSize(300, 600), QSize(125, 250)},
        {"small.png", QSize(40, 30), QSize(40, 30)}, // never enlarged
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromUtf8(c.name), pngOfSize(c.size.width(), c.size.height()));
        // Starting from both values shows that making a preview never touches the flag.
        for (const bool flag : {true, false}) {
            bool isTypeIcon = flag;
            const QImage image = platform::thumbnailWithPath(path, &isTypeIcon, false);
            EXPECT_EQ(image.size(), c.expected);
            EXPECT_EQ(isTypeIcon, flag); // left as the caller set it
            EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
        }
    }
}

TEST_F(ThumbsTest, IconsWhenThereIsNoPreview)
{
    // PNG contents under a name without an extension get an icon: the preview follows the name,
    // not the contents.
    const QString document = write(QStringLiteral("notes"), pngOfSize(10, 10)); // no extension: no preview
    const QString otherDocument = write(QStringLiteral("other"), "text");
    const QString text = write(QStringLiteral("notes.txt"), "text");
    // A damaged image under an image name falls back to the icon of its type.
    const QString broken = write(QStringLiteral("broken.png"), "not an image");
    const QString folder = dir.file(QStringLiteral("Photos"));
    const QString bundle = dir.file(QStringLiteral("Tool.app"));
    // A named pipe with an image extension must still come back as a type icon.
    const QString pipe = dir.file(QStringLiteral("pipe.png"));
    ASSERT_TRUE(QDir().mkdir(folder) && QDir().mkdir(bundle));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    const struct
    {
        const char *name;
        QString path;
        bool isFolder;
        bool typeIcon;
    } cases[] = {
        {"file without an extension", document, false, false},
        {"folder without an extension", folder, true, false},
        {"file with an extension", text, false, true},
        {"damaged image", broken, false, true},
        {"folder with an extension", bundle, true, true},
        {"pipe named like an image", pipe, false, true},
    };
    QMap<QString, QImage> images;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag starts at the opposite of the expected value, so the test proves the call sets
        // it.
        bool isTypeIcon = !c.typeIcon;
        const QImage image = platform::thumbnailWithPath(c.path, &isTypeIcon, c.isFolder);
        // Every icon is a square of kThumbnailEdge on each side, whatever the case.
        EXPECT_EQ(image.size(), QSize(platform::kThumbnailEdge, platform::kThumbnailEdge));
        EXPECT_EQ(isTypeIcon, c.typeIcon);
        EXPECT_TRUE(hasVisiblePixels(image));
        images.insert(QString::fromUtf8(c.name), image);
    }
    // A second extensionless file with other contents gets the very same picture, so that icon
    // depends on the kind of entry and not on what it holds.
    bool ignored = false;
    EXPECT_EQ(platform::thumbnailWithPath(otherDocument, &ignored, false),
              images.value(QStringLiteral("file without an extension")));
    // Folders and plain files without extensions must not share one icon.
    EXPECT_NE(images.value(QStringLiteral("folder without an extension")),
              images.value(QStringLiteral("file without an extension")));
}

TEST_F(ThumbsTest, PreviewOfWhatIsNoImageIsNull)
{
    // An empty path, a missing file and a folder all give a null image.
    EXPECT_TRUE(platform::imageWithPreviewOfFileAtPath(QString(), QSize(250, 250), true).isNull());
    EXPECT_TRUE(
        platform::imageWithPreviewOfFileAtPath(dir.file(QStringLiteral("missing.png")), QSize(250, 250), true)
            .isNull());
    EXPECT_TRUE(platform::imageWithPreviewOfFileAtPath(dir.path(), QSize(250, 250), true).isNull());
    const QString image = write(QStringLiteral("a.png"), pngOfSize(20, 20));
    // An empty target size gives a null image even for a readable picture.
    EXPECT_TRUE(platform::imageWithPreviewOfFileAtPath(image, QSize(), false).isNull());
    // The smaller ratio wins: 20x20 into 10x5 scales by 5/20, giving 5x5.
    EXPECT_EQ(platform::imageWithPreviewOfFileAtPath(image, QSize(10, 5), false).size(), QSize(5, 5));
}

// A preview is decoded on the worker that asks for it: workers make the pictures of many files at
// once, while the main thread is busy elsewhere (here: waiting for the worker, serving no events).
TEST_F(ThumbsTest, AWorkerDecodesAPreviewWithoutTheMainThread)
{
    const QString path = write(QStringLiteral("photo.png"), pngOfSize(1000, 500));
    std::atomic<bool> isTypeIcon = true;
    auto preview = std::async(std::launch::async, [&] {
        bool flag = true;
        const QImage image = platform::thumbnailWithPath(path, &flag, false);
        isTypeIcon = flag;
        return image;
    });
    // Records, with no events served, whether the worker finished within 30 s; the result is
    // checked only after the loop below has let a stuck worker finish.
    const bool withoutMainThread = preview.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Had the worker waited for the main thread, it is served now, so that the test ends.
    while (preview.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_TRUE(withoutMainThread) << "the worker waited for the main thread";
    // 1000x500 fits into 250x125, as on the main thread.
    EXPECT_EQ(preview.get().size(), QSize(250, 125));
    // A preview leaves the flag as the worker set it, so true is expected.
    EXPECT_TRUE(isTypeIcon.load());
}

// The icon a worker asks for must equal the one the main thread makes directly. The worker cannot
// finish unless the main thread serves events, so the test runs an event loop while it waits.
TEST_F(ThumbsTest, AWorkerGetsItsPictureFromTheMainThread)
{
    const QString folder = dir.file(QStringLiteral("Folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    bool mainIsTypeIcon = true;
    const QImage expected = platform::thumbnailWithPath(folder, &mainIsTypeIcon, true);

    QEventLoop loop;
    QImage fromWorker;
    bool workerIsTypeIcon = true;
    std::thread worker([&] {
        fromWorker = platform::thumbnailWithPath(folder, &workerIsTypeIcon, true);
        // Queued, so quit runs on the main thread inside loop.exec, after fromWorker is set.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Ends the loop after 10 s even if the worker never posts its quit.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // join comes after the loop, since the worker may need the loop to deliver its picture.
    worker.join();
    // A folder without an extension gets the generic icon, so the flag is set to false.
    EXPECT_FALSE(workerIsTypeIcon);
    EXPECT_EQ(fromWorker, expected);
}

} // namespace
