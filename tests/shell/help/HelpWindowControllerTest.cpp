// Velmo Help reads only the page shipped with the program and only regular files of bounded size inside
// its own folder: a page with an image at /dev/zero, links to a pipe or a device, or a huge file shows
// at once with those left out.

#include "shell/help/HelpWindowController.h"

#include "shell/help/HelpBrowser.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class HelpWindowControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        help = m_dir.filePath(QStringLiteral("help"));
        ASSERT_TRUE(QDir().mkpath(help));
        const QByteArray png = pngBytes();
        ASSERT_TRUE(writeFile(help + QStringLiteral("/inside.png"), png));
        ASSERT_TRUE(writeFile(m_dir.filePath(QStringLiteral("outside.png")), png));
        ASSERT_EQ(::mkfifo(QFile::encodeName(help + QStringLiteral("/pipe.html")).constData(), 0600), 0);
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe"))).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("pipe")), help + QStringLiteral("/fifo.png")));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), help + QStringLiteral("/zero.png")));
        ASSERT_TRUE(QFile::link(help + QStringLiteral("/inside.png"), help + QStringLiteral("/again.png")));
        QFile big(help + QStringLiteral("/big.png"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(shell::HelpBrowser::kMaxFileBytes + 1));
        big.close();
        page = help + QStringLiteral("/index.html");
        ASSERT_TRUE(writeFile(page,
                              "<html><body><h1>Hiding files</h1>"
                              "<img src=\"/dev/zero\"><img src=\"zero.png\"><img src=\"fifo.png\">"
                              "<img src=\"big.png\"><img src=\"../outside.png\"><img src=\"inside.png\">"
                              "<a href=\"pipe.html\">Pipe</a></body></html>"));
    }

    QTemporaryDir m_dir;
    QString help;
    QString page;
};

TEST_F(HelpWindowControllerTest, ThePageShowsWithOnlyTheRegularFilesOfItsOwnFolder)
{
    shell::HelpWindowController controller({page});
    controller.showWindow();
    shell::HelpBrowser *browser = controller.browser();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Hiding files")));
    // The page's own image is shown (the only red on it).
    const QImage shown = browser->viewport()->grab().toImage();
    bool red = false;
    for (int y = 0; y < shown.height() && !red; ++y) {
        for (int x = 0; x < shown.width() && !red; ++x)
            red = shown.pixelColor(x, y) == QColor(Qt::red);
    }
    EXPECT_TRUE(red) << "the image inside the help folder is not shown";

    struct Case
    {
        const char *name;
        bool read;
    };
    const Case cases[] = {
        {"inside.png", true},
        {"again.png", true}, // a link to a file of the folder
        {"/dev/zero", false},
        {"zero.png", false},
        {"fifo.png", false},
        {"pipe.html", false},
        {"big.png", false},
        {"../outside.png", false},
        {"file:///etc/hostname", false},
        {"https://example.org/logo.png", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant loaded =
            browser->loadResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(c.name)));
        EXPECT_EQ(!loaded.toByteArray().isEmpty(), c.read);
    }
    // The link to the pipe in the folder opens nothing and does not wait for a writer.
    browser->setSource(QUrl::fromLocalFile(help + QStringLiteral("/pipe.html")));
    EXPECT_FALSE(browser->toPlainText().contains(QStringLiteral("Hiding files")));
}

// The text stands clear of the window's left edge, on the page shipped and on the page that says it is
// missing.
TEST_F(HelpWindowControllerTest, TheTextHasAMarginFromTheWindowsEdge)
{
    for (const QString &path : {page, m_dir.filePath(QStringLiteral("none/index.html"))}) {
        SCOPED_TRACE(path.toStdString());
        shell::HelpWindowController controller({path});
        controller.showWindow();
        shell::HelpBrowser *browser = controller.browser();
        ASSERT_TRUE(browser);
        const QTextCursor start(browser->document());
        EXPECT_GE(browser->cursorRect(start).left(), 12);
    }
}

TEST_F(HelpWindowControllerTest, APageInTheUsersDataFolderIsNotLookedFor)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(QDir().mkpath(data.filePath(QStringLiteral("velmo/help"))));
    ASSERT_TRUE(writeFile(data.filePath(QStringLiteral("velmo/help/index.html")), "<h1>Planted</h1>"));
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const QStringList paths = shell::HelpWindowController::standardPagePaths();
    if (saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
    ASSERT_FALSE(paths.isEmpty());
    for (const QString &path : paths)
        EXPECT_FALSE(QDir::cleanPath(path).startsWith(data.path())) << path.toStdString();
}

} // namespace
