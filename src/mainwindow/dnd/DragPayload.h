#pragma once

// The data of the main window's drags. Rows dragged out of the items list carry the type
// "VelmoLocalDropFilePaths" (per item its object-id text and its vault's data folder), rows of the notes
// list "VelmoLocalDropNotes" (per note its object-id text), both in ascending row order; files of the
// desktop's file manager come as "text/uri-list".
//
// Any program can offer the two internal types in a drag: a payload is outside input. It is read only
// when it is exactly what this process writes (a JSON object with the random token of this process and
// well-formed entries); anything else is refused whole. The references it holds still name nothing
// until the caller resolves them through the vault registry. Of a URI list only local files count.

#include "notes/VQNote.h"
#include "vault/VQItem.h"

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QMimeData;

inline constexpr QLatin1String kVQLocalDropFilePaths{"VelmoLocalDropFilePaths"};
inline constexpr QLatin1String kVQLocalDropNotes{"VelmoLocalDropNotes"};

namespace mainwindow::dragpayload {

// One dragged item: the object-id text of its index record and the data folder of its vault.
struct ItemReference
{
    QString uri;
    QString vaultURL;
    friend bool operator==(const ItemReference &, const ItemReference &) = default;
};

// The drag of these items (an item without vault or stored record is left out); owned by the caller.
QMimeData *itemsMimeData(const QList<VQItem::Ptr> &items);
// The drag of these notes; owned by the caller.
QMimeData *notesMimeData(const QList<VQNote::Ptr> &notes);

// The references of a drag written by itemsMimeData() in this process; nothing when the type is
// missing or its data is not exactly such a payload.
std::optional<QList<ItemReference>> readItems(const QMimeData *data);
// The note object-id texts of a drag written by notesMimeData() in this process.
std::optional<QStringList> readNotes(const QMimeData *data);

// The local file paths of the drag's URI list, in its order; remote addresses are left out. Reads the
// data: for a drag of this process only (platform::DragData).
QStringList localFilePaths(const QMimeData *data);
// The local file paths among `urls`, in their order.
QStringList localFilePaths(const QList<QUrl> &urls);

} // namespace mainwindow::dragpayload
