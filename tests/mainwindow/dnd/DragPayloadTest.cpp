// The data of the window's drags: what this process writes reads back; anything else offered under
// the internal types (another program's forgery, a damaged or foreign payload) is refused whole, and
// of a URI list only local files count.

#include "mainwindow/dnd/DragPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace Qt::StringLiterals;

using mainwindow::dragpayload::ItemReference;
namespace payload = mainwindow::dragpayload;

// The token of this process, read from a payload it wrote.
QString processToken()
{
    // Writes an empty notes payload with this process's own writer and reads its "token" field;
    // the test knows the token only through what the writer puts there. The returned QMimeData is
    // owned here.
    std::unique_ptr<QMimeData> genuine(payload::notesMimeData({}));
    return QJsonDocument::fromJson(genuine->data(kVQLocalDropNotes)).object().value(u"token"_s).toString();
}

// Puts the bytes under exactly one MIME type, as any other program's drag could.
std::unique_ptr<QMimeData> offered(const QString &type, const QByteArray &bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(type, bytes);
    return data;
}

QByteArray json(const QJsonObject &object)
{
    // Compact JSON has no whitespace, so chopping bytes off its end always leaves unbalanced JSON.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(DragPayloadTest, OnlyWellFormedPayloadsWithThisProcesssTokenAreRead)
{
    const QString token = processToken();
    // The token is 64 characters long; the shorter-token case cuts one character off it.
    ASSERT_EQ(token.size(), 64);
    const QJsonObject item{{u"URIRepresentation"_s, u"x-object://Item/7"_s},
                           {u"VaultURL"_s, u"/v/Radezuza"_s}};
    QString otherToken = token;
    // Changes only the first character, '0' to '1' and anything else to '0', so the length stays
    // the same and only the value can refuse it.
    otherToken[0] = otherToken[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');

    struct Case
    {
        QString name;
        QByteArray bytes;
        bool read;
    };
    // Going by these rows, only an object whose only keys are a matching token and "items" is
    // read. Every entry must be an object with non-empty string reference and vault. One bad entry
    // refuses the whole payload, while an empty list is still read.
    const Case cases[] = {
        {u"genuine"_s, json({{u"token"_s, token}, {u"items"_s, QJsonArray{item}}}), true},
        {u"genuine, empty"_s, json({{u"token"_s, token}, {u"items"_s, QJsonArray{}}}), true},
        {u"another process's token"_s, json({{u"token"_s, otherToken}, {u"items"_s, QJsonArray{item}}}),
         false},
        {u"a shorter token"_s, json({{u"token"_s, token.left(63)}, {u"items"_s, QJsonArray{item}}}), false},
        {u"no token"_s, json({{u"items"_s, QJsonArray{item}}}), false},
        {u"a token that is no string"_s, json({{u"token"_s, 7}, {u"items"_s, QJsonArray{item}}}), false},
        {u"a key more"_s, json({{u"token"_s, token}, {u"items"_s, QJsonArray{item}}, {u"more"_s, 1}}), false},
        {u"the notes' list"_s, json({{u"token"_s, token}, {u"notes"_s, QJsonArray{u"x"_s}}}), false},
        {u"entries that are no list"_s, json({{u"token"_s, token}, {u"items"_s, item}}), false},
        {u"an entry without vault"_s,
         json({{u"token"_s, token}, {u"items"_s, QJsonArray{QJsonObject{{u"URIRepresentation"_s, u"u"_s}}}}}),
         false},
        {u"an entry with an empty reference"_s,
         json({{u"token"_s, token},
               {u"items"_s,
                QJsonArray{QJsonObject{{u"URIRepresentation"_s, u""_s}, {u"VaultURL"_s, u"/v"_s}}}}}),
         false},
        {u"an entry of numbers"_s,
         json({{u"token"_s, token},
               {u"items"_s, QJsonArray{QJsonObject{{u"URIRepresentation"_s, 1}, {u"VaultURL"_s, 2}}}}}),
         false},
        {u"one bad entry among good ones"_s,
         json({{u"token"_s, token}, {u"items"_s, QJsonArray{item, QJsonObject{{u"VaultURL"_s, u"/v"_s}}}}}),
         false},
        {u"a list at the root"_s, QJsonDocument(QJsonArray{item}).toJson(), false},
        {u"not JSON"_s, QByteArrayLiteral("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@"), false},
        {u"cut short"_s, json({{u"token"_s, token}, {u"items"_s, QJsonArray{item}}}).chopped(2), false},
        {u"nothing"_s, QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto data = offered(kVQLocalDropFilePaths, c.bytes);
        const std::optional<QList<ItemReference>> references = payload::readItems(data.get());
        // The optional tells refused (nullopt) apart from read but empty (an empty list), as in
        // the "genuine, empty" row.
        EXPECT_EQ(references.has_value(), c.read);
        // The same bytes under the other type are not read as it (but for a genuine notes payload).
        EXPECT_EQ(payload::readNotes(offered(kVQLocalDropNotes, c.bytes).get()).has_value(),
                  c.name == u"the notes' list"_s);
    }
    // The first row is the genuine one, so it is also checked for its contents.
    const auto genuine = offered(kVQLocalDropFilePaths, cases[0].bytes);
    EXPECT_EQ(*payload::readItems(genuine.get()),
              (QList<ItemReference>{{u"x-object://Item/7"_s, u"/v/Radezuza"_s}}));
    // Notes: a list of non-empty strings.
    EXPECT_EQ(*payload::readNotes(offered(kVQLocalDropNotes, json({{u"token"_s, token},
                                                                   {u"notes"_s, QJsonArray{u"a"_s, u"b"_s}}}))
                                      .get()),
              (QStringList{u"a"_s, u"b"_s}));
    // A single non-string among the notes refuses the whole list.
    EXPECT_FALSE(payload::readNotes(
        offered(kVQLocalDropNotes, json({{u"token"_s, token}, {u"notes"_s, QJsonArray{u"a"_s, 3}}})).get()));
    // Notes with another process's token are refused, just as items are.
    EXPECT_FALSE(payload::readNotes(
        offered(kVQLocalDropNotes, json({{u"token"_s, otherToken}, {u"notes"_s, QJsonArray{u"a"_s}}}))
            .get()));
}

TEST(DragPayloadTest, OnlyLocalFilesOfAURIListCount)
{
    QMimeData data;
    // Only the two file-scheme URLs become paths, in their order, with the percent-encoded space
    // decoded back into the path.
    data.setUrls({QUrl::fromLocalFile(u"/home/u/a b.txt"_s), QUrl(u"https://example.org/x"_s),
                  QUrl(u"sftp://host/home/u/c"_s), QUrl::fromLocalFile(u"/media/stick/d"_s)});
    EXPECT_EQ(payload::localFilePaths(&data), (QStringList{u"/home/u/a b.txt"_s, u"/media/stick/d"_s}));
    QMimeData remote;
    remote.setUrls({QUrl(u"smb://host/share/e"_s)});
    EXPECT_TRUE(payload::localFilePaths(&remote).isEmpty());
    QMimeData text;
    text.setText(u"/home/u/a.txt"_s);
    // Text that looks like a path does not count; only the URI list is read.
    EXPECT_TRUE(payload::localFilePaths(&text).isEmpty());
}

} // namespace
