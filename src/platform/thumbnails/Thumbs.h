#pragma once

// Pictures of files for the item lists: a scaled preview of an image file where one can be made,
// otherwise the icon theme's icon of the file or of its type. Previews are decoded on the calling
// thread, at reduced size where the format allows it (a JPEG at 1/2, 1/4 or 1/8 of its size). Icons
// need the GUI thread: an icon asked for on another thread is made on the main thread while the
// caller waits, so the main thread must then be running its event loop and must not be waiting for
// the caller.

#include <QImage>
#include <QSize>
#include <QString>

namespace platform {

// The edge of an item's picture, in pixels.
inline constexpr int kThumbnailEdge = 250;

// The picture of the item at `path`. A name with an extension first gets a preview (its size fits
// in kThumbnailEdge square; *isTypeIcon is left as it is); without a preview the image is
// kThumbnailEdge square with the icon of that very file (*isTypeIcon set to true) or, for a name
// without an extension, the generic icon of a folder or a document (*isTypeIcon set to false).
// Never a null image when a GUI application exists.
QImage thumbnailWithPath(const QString &path, bool *isTypeIcon, bool itemIsFolder);

// A preview of the image file at `path` scaled down to fit in `size` (aspect kept, never enlarged);
// a null image for no path, anything but a regular file (links are followed), or data that no image
// reader takes. `asIcon` is accepted for callers that ask for the icon look; previews have one look.
QImage imageWithPreviewOfFileAtPath(const QString &path, const QSize &size, bool asIcon);

// The icon of a type, from a name alone (no file is read): the generic folder icon for a folder,
// else the icon of files with `extension` (the generic document without one); kThumbnailEdge
// square. Made once per type and shared by every caller (a bounded number of types is kept).
QImage typeIconImage(const QString &extension, bool isFolder);

// The picture in `data` (any format an image reader takes) decoded straight at a size that fits in
// `bound` (aspect kept, never enlarged), without decoding it whole first where the format allows;
// a null image for data no reader takes. Safe on any thread.
QImage decodeImageFitting(const QByteArray &data, const QSize &bound);

} // namespace platform
