#include "platform/thumbnails/Thumbs.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/fs/NoAtimeOpen.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QThread>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace {

// `icon` drawn as large as it comes, up to the whole square, centred on a transparent square.
QImage squareImageOfIcon(const QIcon &icon)
{
    const QSize edge(kThumbnailEdge, kThumbnailEdge);
    QImage image(edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QPixmap pixmap = icon.pixmap(edge);
    if (pixmap.isNull())
        return image;
    const QSize drawn = pixmap.size().scaled(edge, Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(
        QRect(QPoint((edge.width() - drawn.width()) / 2, (edge.height() - drawn.height()) / 2), drawn),
        pixmap);
    return image;
}

// The icon for an item that has no preview; on the GUI thread.
QImage iconOnGuiThread(const QString &path, bool *isTypeIcon, bool itemIsFolder)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        VLOG_WARN(QStringLiteral("Thumbnails Error: no icons without a GUI application (for %1)").arg(path));
        QImage blank(kThumbnailEdge, kThumbnailEdge, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }
    const QString extension = platform::paths::extension(path);
    const QFileIconProvider provider;
    QIcon icon;
    bool typeIcon = false;
    const auto genericType =
        itemIsFolder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File;
    if (!extension.isEmpty()) {
        icon = provider.icon(QFileInfo(path));
        typeIcon = true;
        // Entries the theme has no icon for (pipes, sockets, devices) get the generic one.
        if (icon.isNull() || icon.pixmap(16).isNull())
            icon = provider.icon(genericType);
    } else {
        icon = provider.icon(genericType);
    }
    if (isTypeIcon)
        *isTypeIcon = typeIcon;
    return squareImageOfIcon(icon);
}

} // namespace

QImage imageWithPreviewOfFileAtPath(const QString &path, const QSize &size, bool asIcon)
{
    Q_UNUSED(asIcon);
    if (path.isEmpty() || !size.isValid() || size.isEmpty())
        return {};
    // Only regular files: reading a pipe or a device could block or never end.
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    // Read without moving the file's access time where the process may: a hide keeps that time.
    const int fd = openatWithoutAccessTime(AT_FDCWD, QFile::encodeName(path).constData(),
                                           O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // The name's extension is the first guess of the format, as for a reader given the path.
    QImageReader reader(&file, paths::extension(path).toLower().toLatin1());
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    const QSize original = reader.size();
    if (original.isValid() && (original.width() > size.width() || original.height() > size.height()))
        reader.setScaledSize(original.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Readers that ignore the scaled size (or had no size to tell) are scaled here.
    if (image.width() > size.width() || image.height() > size.height())
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage thumbnailWithPath(const QString &path, bool *isTypeIcon, bool itemIsFolder)
{
    // A preview is decoded on the calling thread (readers of images need no GUI thread), so that
    // the pictures of many new items are made side by side, not one after another on the main
    // thread.
    if (!platform::paths::extension(path).isEmpty()) {
        QImage preview =
            imageWithPreviewOfFileAtPath(path, QSize(kThumbnailEdge, kThumbnailEdge), /*asIcon=*/true);
        if (!preview.isNull())
            return preview;
    }
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return iconOnGuiThread(path, isTypeIcon, itemIsFolder);
    QImage image;
    bool typeIcon = isTypeIcon ? *isTypeIcon : false;
    QMetaObject::invokeMethod(
        application, [&] { image = iconOnGuiThread(path, &typeIcon, itemIsFolder); },
        Qt::BlockingQueuedConnection);
    if (isTypeIcon)
        *isTypeIcon = typeIcon;
    return image;
}

QImage typeIconImage(const QString &extension, bool isFolder)
{
    // Types are few; a name can still carry any extension, so the memo is bounded.
    constexpr qsizetype kMostTypes = 256;
    static std::mutex mutex;
    static QHash<QString, QImage> icons;
    const QString key = isFolder ? QStringLiteral("/") : extension.toLower();
    {
        std::lock_guard lock(mutex);
        const auto found = icons.constFind(key);
        if (found != icons.constEnd())
            return *found;
    }
    const QString probe = isFolder ? QStringLiteral("/nonexistent/folder")
                                   : (key.isEmpty() ? QStringLiteral("/nonexistent/file")
                                                    : QStringLiteral("/nonexistent/file.") + key);
    bool isTypeIcon = false;
    const QImage image = thumbnailWithPath(probe, &isTypeIcon, isFolder);
    std::lock_guard lock(mutex);
    if (icons.size() >= kMostTypes)
        icons.clear();
    icons.insert(key, image);
    return image;
}

QImage decodeImageFitting(const QByteArray &data, const QSize &bound)
{
    if (data.isEmpty() || !bound.isValid() || bound.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    const QSize original = reader.size();
    if (original.isValid() && (original.width() > bound.width() || original.height() > bound.height()))
        reader.setScaledSize(original.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Readers that ignore the scaled size (or had no size to tell) are scaled here.
    if (image.width() > bound.width() || image.height() > bound.height())
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace platform
