#pragma once

// Fixtures of the notes tests: a vault folder per test, notes vaults opened on it, a recorder of
// indexed list announcements, a second connection to the notes database (to read it or to hold its
// write lock) and a snapshot of the folder's files.

#define SQLITE_HAS_CODEC 1
#include "TestSupport.h"
#include "notes/VQNotesVault.h"
#include "store/Context.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sqlcipher/sqlite3.h>

namespace notestest {

inline const QString kPass = QStringLiteral("lantern 42 orchard");

// A document holding `text` as plain text.
inline QTextDocument *documentWithText(const QString &text)
{
    auto *document = new QTextDocument;
    document->setPlainText(text);
    return document;
}

// The words of `text`: words("a b") is {"a", "b"}.
inline QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

inline QStringList titles(const QList<VQNote::Ptr> &notes)
{
    QStringList out;
    for (const VQNote::Ptr &note : notes)
        out << note->title();
    return out;
}

inline QStringList titles(const QList<VQNoteCategory::Ptr> &groups)
{
    QStringList out;
    for (const VQNoteCategory::Ptr &group : groups)
        out << group->title();
    return out;
}

// Waits until every block handed to the vault's context before has run.
inline void drain(const VQNotesVault &vault)
{
    if (auto context = vault.context())
        context->performAndWait([] {});
}

// The indexed announcements (did-change) of one object, in order.
class Announcements
{
public:
    struct Entry
    {
        platform::ObservableObject::ChangeKind kind;
        platform::ObservableObject::Indexes indexes;
        QByteArray key;
    };
    explicit Announcements(platform::ObservableObject *object)
    {
        m_connection = QObject::connect(
            object, &platform::ObservableObject::valuesDidChange, object,
            [this](platform::ObservableObject::ChangeKind kind,
                   const platform::ObservableObject::Indexes &indexes, const QByteArray &key) {
                entries.append({kind, indexes, key});
            },
            Qt::DirectConnection);
    }
    ~Announcements() { QObject::disconnect(m_connection); }

    // The index sets announced for `key` with `kind`, in order.
    QList<platform::ObservableObject::Indexes> of(platform::ObservableObject::ChangeKind kind,
                                                  const QByteArray &key) const
    {
        QList<platform::ObservableObject::Indexes> out;
        for (const Entry &entry : entries) {
            if (entry.kind == kind && entry.key == key)
                out.append(entry.indexes);
        }
        return out;
    }
    QList<Entry> entries;

private:
    QMetaObject::Connection m_connection;
};

// A connection of its own to the keyed notes database.
class Database
{
public:
    Database(const QString &path, const QString &passphrase)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            return;
        const QByteArray key = passphrase.toUtf8();
        sqlite3_key(m_db, key.constData(), int(key.size()));
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The first column of every row as text ("NULL" for no value), or "<error: ...>".
    QStringList query(const QString &sql)
    {
        QStringList out;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(m_db)))};
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            out << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        if (rc != SQLITE_DONE)
            out << QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_finalize(stmt);
        return out;
    }
    // Takes the database's write lock (readers may still read) until rollback(); false when it
    // cannot be had.
    bool holdWriteLock()
    {
        return sqlite3_exec(m_db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void rollback() { sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr); }

private:
    sqlite3 *m_db = nullptr;
};

// Every file of a folder (not recursive) with its bytes.
inline QMap<QString, QByteArray> folderSnapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile file(dir.filePath(name));
        out.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

// A vault folder per test and notes vaults opened on it.
class NotesFixture : public ::testing::Test
{
protected:
    QString folder() const { return m_dir.path(); }
    QString databasePath() const { return m_dir.file(VQNotesVault::kIndexFileName); }

    // A new notes vault for the folder, loaded with `passphrase`.
    std::unique_ptr<VQNotesVault> open(const QString &passphrase = kPass)
    {
        auto vault = std::make_unique<VQNotesVault>(folder());
        EXPECT_TRUE(vault->loadWithPassword(passphrase));
        return vault;
    }
    // Unloads `vault` (closing the database) and loads a new one for the same folder.
    std::unique_ptr<VQNotesVault> reopen(std::unique_ptr<VQNotesVault> vault,
                                         const QString &passphrase = kPass)
    {
        vault->unload();
        vault.reset();
        return open(passphrase);
    }

private:
    testsupport::TempDir m_dir;
};

} // namespace notestest
