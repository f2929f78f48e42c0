/*
 * Writes and reads the JSON payloads of the main window's internal drags, and picks local paths
 * out of URI lists. Each writer wraps its list of entries, together with this process's random
 * token, in one compact JSON object under its drag type. Each reader first goes through entriesOf,
 * which refuses anything but that exact two-key shape with a matching token. It then checks every
 * entry and refuses the whole payload if one entry is bad. The token is made on first use and
 * shared by all writers and readers in the process.
 */
#include "mainwindow/dnd/DragPayload.h"

#include "vault/VQVault.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QRandomGenerator>
#include <QUrl>

namespace mainwindow::dragpayload {

namespace {

// Keys of the JSON: the token and the list at the root, and the two fields of each item entry.
const QLatin1String kTokenKey{"token"};
const QLatin1String kItemsKey{"items"};
const QLatin1String kNotesKey{"notes"};
const QLatin1String kURIKey{"URIRepresentation"};
const QLatin1String kVaultKey{"VaultURL"};

// Far above any real drag (a few hundred bytes per row), well below what could hurt.
constexpr qsizetype kMaximumPayloadSize = 64 * 1024 * 1024;

// Made once per process; other processes cannot know it.
const QString &processToken()
{
    // 32 random bytes from the system generator are filled as 8 32-bit words and hex-encoded into
    // a 64-character string. The function-local static makes this happen once per process.
    static const QString token = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        return QString::fromLatin1(bytes.toHex());
    }();
    return token;
}

// Compares without stopping at the first difference, so the time says nothing of the token.
bool sameToken(const QString &given)
{
    const QString &token = processToken();
    // A different length returns at once; only tokens of equal length are compared character by
    // character in full.
    if (given.size() != token.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= token.at(i).unicode() ^ given.at(i).unicode();
    return difference == 0;
}

QMimeData *payload(const QString &type, const QString &listKey, const QJsonArray &entries)
{
    QJsonObject root;
    root.insert(kTokenKey, processToken());
    root.insert(listKey, entries);
    // Returned without a parent; the caller takes ownership.
    auto *data = new QMimeData;
    data->setData(type, QJsonDocument(root).toJson(QJsonDocument::Compact));
    return data;
}

// The entries of a payload of this process: exactly the token and the list, nothing else.
std::optional<QJsonArray> entriesOf(const QMimeData *data, const QString &type, const QString &listKey)
{
    if (!data || !data->hasFormat(type))
        return std::nullopt;
    const QByteArray bytes = data->data(type);
    // Empty data, or data over 64 MiB, is refused before any parsing.
    if (bytes.isEmpty() || bytes.size() > kMaximumPayloadSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    // Exactly two keys are required: a payload with any extra key is refused even when its token
    // and list are right.
    if (root.size() != 2 || !root.value(kTokenKey).isString() || !root.value(listKey).isArray())
        return std::nullopt;
    if (!sameToken(root.value(kTokenKey).toString()))
        return std::nullopt;
    return root.value(listKey).toArray();
}

// Rejects values that are not strings and strings with no characters alike.
bool isNonEmptyString(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

} // namespace

QMimeData *itemsMimeData(const QList<VQItem::Ptr> &items)
{
    QJsonArray entries;
    for (const VQItem::Ptr &item : items) {
        const VQVault *vault = item ? item->parentVault() : nullptr;
        const store::ObjectId id = item ? item->managedObjectID() : store::ObjectId();
        // Null items, items without a vault and items without a stored id are skipped. The payload
        // is still written when none is left, with an empty list.
        if (!vault || id.isNull())
            continue;
        entries.append(QJsonObject{{kURIKey, id.toString()}, {kVaultKey, vault->vaultDataURL()}});
    }
    return payload(kVQLocalDropFilePaths, kItemsKey, entries);
}

QMimeData *notesMimeData(const QList<VQNote::Ptr> &notes)
{
    QJsonArray entries;
    for (const VQNote::Ptr &note : notes) {
        if (note && !note->objectID().isNull())
            entries.append(note->objectID().toString());
    }
    return payload(kVQLocalDropNotes, kNotesKey, entries);
}

std::optional<QList<ItemReference>> readItems(const QMimeData *data)
{
    // An empty item array passes and gives an empty list, which callers can tell apart from no
    // result.
    const std::optional<QJsonArray> entries = entriesOf(data, kVQLocalDropFilePaths, kItemsKey);
    if (!entries)
        return std::nullopt;
    QList<ItemReference> references;
    references.reserve(entries->size());
    for (const QJsonValue &entry : *entries) {
        const QJsonObject object = entry.toObject();
        // One malformed entry, or an entry with other keys, refuses the whole payload rather than
        // just that entry.
        if (!entry.isObject() || object.size() != 2 || !isNonEmptyString(object.value(kURIKey)) ||
            !isNonEmptyString(object.value(kVaultKey)))
            return std::nullopt;
        references.append({object.value(kURIKey).toString(), object.value(kVaultKey).toString()});
    }
    return references;
}

std::optional<QStringList> readNotes(const QMimeData *data)
{
    const std::optional<QJsonArray> entries = entriesOf(data, kVQLocalDropNotes, kNotesKey);
    if (!entries)
        return std::nullopt;
    QStringList uris;
    uris.reserve(entries->size());
    for (const QJsonValue &entry : *entries) {
        if (!isNonEmptyString(entry))
            return std::nullopt;
        uris.append(entry.toString());
    }
    return uris;
}

QStringList localFilePaths(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    return localFilePaths(data->urls());
}

QStringList localFilePaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        // Non-file URLs, and file URLs whose local path is empty, are dropped; the remaining paths
        // keep their order.
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

} // namespace mainwindow::dragpayload
