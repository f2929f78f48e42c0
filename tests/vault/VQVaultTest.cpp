/*
 * Covers a vault's life on disk: creation with its folder naming, overwrite rules and cleanup
 * after failure; opening with a password, where the key comes from (the key record in the index or
 * the "one" file) and re-keying; what reopening restores; permissions; transfer folders; health
 * checks and treatment; and the default vault. Several tests put folders or links in place of the
 * vault's folder after it was opened, to show that the index and the data are reached only through
 * descriptors of the folder that was judged. Helpers read, delete or count the key record straight
 * in the index, and list this process's descriptors below a folder. Most tests create through the
 * fixture's create() and reopen through reopen().
 */
#include "vault/VQVault.h"

#include "FileSystemTrace.h"
#include "FsTestHelpers.h"
#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "vault/VQSecureEraserInterface.h"
#include "vault/VaultFolder.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQFileRecord.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/metadata/VQFileMetaData.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace vaulttest;

namespace {

// The second password, used for re-keying and for vaults created directly.
const QString kOther = QStringLiteral("another password");

// Returns the resource fork of the file record at the key subpath, which later tests show is the
// key wrapped with the password. It is empty when the record is missing.
QByteArray keyRecordWrap(VQVault &vault)
{
    const auto values = vault.fileRecordWithHiddenSubpath(VQVault::kKeyRecordSubPath);
    return values ? values->resourceFork : QByteArray();
}

// Deletes the key record straight in the index.
void deleteKeyRecord(VQVault &vault)
{
    auto context = vault.context();
    // The work runs through performAndWait on the vault's context. A failed fetch counts as no
    // records. A failing ASSERT inside the lambda only leaves the lambda.
    context->performAndWait([&] {
        store::FetchRequest request(VQFileRecord::entityName());
        for (store::ManagedObject *object :
             context->fetch(request).value_or(QList<store::ManagedObject *>())) {
            if (VQFileRecord(object).hiddenSubPath() == VQVault::kKeyRecordSubPath)
                context->deleteObject(object);
        }
        ASSERT_TRUE(context->save());
    });
}

// Counts the records at the key subpath with a predicate and gives -1 when the count fails. The
// tests expect exactly 1, so a second key record would show up.
int keyRecordCount(VQVault &vault)
{
    auto context = vault.context();
    int count = -1;
    context->performAndWait([&] {
        store::FetchRequest request(VQFileRecord::entityName());
        request.predicate = store::Predicate::compare(
            QStringLiteral("hiddenSubPath"), store::Predicate::Operator::Equal, VQVault::kKeyRecordSubPath);
        count = int(context->count(request).value_or(-1));
    });
    return count;
}

// What this process holds open at or below `folder`: its descriptors (folders among them).
QStringList heldBelow(const QString &folder)
{
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target == folder || target.startsWith(folder + QLatin1Char('/')))
            held.append(target);
    }
    return held;
}

class VQVaultTest : public VaultFixture
{
};

} // namespace

// One vault goes through creation, adding items, reopening, re-keying and opening with the new
// password.
TEST_F(VQVaultTest, CreatesOpensLoadsRekeysAndOpensAgainWithTheNewPassword)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->isLoaded());
    EXPECT_TRUE(vault->isFresh());
    // A new vault has these three entries in its folder.
    for (const QString &name : {QStringLiteral("Radezuza"), QStringLiteral("tabula"), QStringLiteral("one")})
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Vault.vvault/") + name))) << name.toStdString();
    EXPECT_FALSE(keyRecordWrap(*vault).isEmpty());

    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("Work"));
    VQItem::Ptr loose = vault->addItemWithOriginURL(path(QStringLiteral("notes.txt")), nullptr, 10, false);
    VQItem::Ptr grouped = vault->addItemWithOriginURL(path(QStringLiteral("Photos")), group.get(), 20, true);
    ASSERT_TRUE(loose && grouped);
    ASSERT_TRUE(loose->setupAndSaveToParentContext(true));
    ASSERT_TRUE(grouped->setupAndSaveToParentContext(true));
    // Only `loose` is still unhidden after `grouped` is hidden.
    grouped->setIsHidden(true);
    EXPECT_EQ(vault->unhiddenItemsCount(), 1u);
    EXPECT_EQ(delegate.added.size(), 2);

    // The reopen brings back order, the group link, the group's title and the hidden state, and so
    // the count.
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 2);
    ASSERT_EQ(vault->categories().size(), 1);
    EXPECT_EQ(vault->items().at(0)->originPath(), path(QStringLiteral("notes.txt")));
    EXPECT_EQ(vault->items().at(1)->originPath(), path(QStringLiteral("Photos")));
    EXPECT_TRUE(vault->items().at(1)->isHidden());
    EXPECT_EQ(vault->items().at(1)->category(), vault->categories().at(0).get());
    EXPECT_EQ(vault->categories().at(0)->title(), QStringLiteral("Work"));
    EXPECT_EQ(vault->unhiddenItemsCount(), 1u);

    ASSERT_TRUE(vault->setNewPassword(kOther));
    const QString folder = vault->vaultPath();
    // After re-keying, the object is dropped and a new one is made from the folder. vaultAtURL
    // does not open it, and only the new password does.
    vault->unload();
    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault);
    EXPECT_FALSE(vault->openWithPassword(QString::fromLatin1(kPassword)));
    ASSERT_TRUE(vault->openWithPassword(kOther, &delegate));
    EXPECT_EQ(vault->items().size(), 2);
    EXPECT_EQ(vault->items().at(0)->title(), QStringLiteral("notes.txt"));
}

// A wrong password leaves the index bytes and "one" as they were, writes no log line and sets no
// key.
TEST_F(VQVaultTest, AWrongPasswordChangesNothingOnDiskAndWritesNoLine)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    const QString folder = vault->vaultPath();
    vault->unload();
    const QByteArray one = testsupport::readFile(folder + QStringLiteral("/one"));
    const QByteArray index = testsupport::readFile(folder + QStringLiteral("/tabula"));
    ASSERT_FALSE(index.isEmpty());

    VQVault::Ptr again = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(again);
    testsupport::LogCapture log;
    EXPECT_FALSE(again->openWithPassword(QStringLiteral("wrong")));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(again->hasKey());
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/tabula")), index);
    // Re-keying after a failed opening writes nothing: both wraps stay as they were.
    const QByteArray recordBefore = keyRecordWrap(*again);
    // Without a key, re-keying is refused before anything is written.
    EXPECT_FALSE(again->setNewPassword(kOther));
    EXPECT_EQ(keyRecordWrap(*again), recordBefore);
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/one")), one);
    // Without a key nothing can be loaded.
    EXPECT_FALSE(again->loadWithDelegate(&delegate));

    EXPECT_TRUE(again->openWithPassword(QString::fromLatin1(kPassword)));
    EXPECT_TRUE(again->hasKey());

    // A wrong password after a right one leaves nothing of the first opening to load with.
    EXPECT_FALSE(again->openWithPassword(QStringLiteral("wrong")));
    EXPECT_FALSE(again->hasKey());
    EXPECT_FALSE(again->valueCryptor());
    EXPECT_FALSE(again->loadWithDelegate(&delegate));
    EXPECT_FALSE(again->isLoaded());
}

// Case B: Vault.vvault and Vault-2.vvault exist, so the suffix is added to the last candidate's
// base name and gives Vault-2-3.vvault. Case C: the wanted Box.folder exists, and the suffixed
// candidate takes the .vvault extension, giving Box-2.vvault. Case A: a free name is used as
// given.
TEST_F(VQVaultTest, NameClashesGetAccumulatedSuffixes)
{
    struct Case
    {
        QStringList existing;
        QString wanted;
        QString made;
    };
    const QList<Case> cases = {
        {{}, QStringLiteral("A/Vault.vvault"), QStringLiteral("A/Vault.vvault")},
        {{QStringLiteral("B/Vault.vvault"), QStringLiteral("B/Vault-2.vvault")},
         QStringLiteral("B/Vault.vvault"),
         QStringLiteral("B/Vault-2-3.vvault")},
        {{QStringLiteral("C/Box.folder")}, QStringLiteral("C/Box.folder"), QStringLiteral("C/Box-2.vvault")},
    };
    for (const Case &c : cases) {
        // Each case works in its own subfolder (A, B, C), so the cases do not see one another's
        // folders.
        for (const QString &existing : c.existing)
            ASSERT_TRUE(QDir().mkpath(path(existing)));
        VQVault::Ptr vault = create(c.wanted);
        ASSERT_TRUE(vault) << c.wanted.toStdString();
        EXPECT_EQ(vault->vaultPath(), path(c.made));
        EXPECT_TRUE(QFileInfo::exists(path(c.made) + QStringLiteral("/one")));
        // The folders already there are not turned into vaults.
        for (const QString &existing : c.existing)
            EXPECT_FALSE(QFileInfo::exists(path(existing) + QStringLiteral("/one")));
    }
}

// The finder info, resource fork and security options of a file record are stored encrypted: no
// plaintext appears in them. They decrypt back through the vault's value cryptor.
TEST_F(VQVaultTest, OnlyTheKeyRecordKeepsItsResourceForkAsGiven)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    const VQFileMetaData metaData(std::nullopt, QByteArray("finder"), QByteArray("fork"), QByteArray("acl"));
    ASSERT_TRUE(vault->addFileRecordWithHiddenSubpath(QStringLiteral("P/x"), metaData));
    const auto stored = vault->fileRecordWithHiddenSubpath(QStringLiteral("P/x"));
    ASSERT_TRUE(stored);
    for (const QByteArray &value :
         {stored->finderInfo, stored->resourceFork, stored->extendedSecurityOptions})
        EXPECT_FALSE(value.contains("finder") || value.contains("fork") || value.contains("acl"));
    EXPECT_EQ(vault->valueCryptor()->decryptData(stored->resourceFork), QByteArray("fork"));
    EXPECT_EQ(stored->toMetaData(*vault->valueCryptor()).extendedSecurityOptions(), QByteArray("acl"));
    // The key record's fork is the password-wrapped key itself.
    EXPECT_TRUE(VQKeysMaster().decryptKey(keyRecordWrap(*vault), QString::fromLatin1(kPassword)));
}

TEST_F(VQVaultTest, AReKeyingThatCannotBeSavedChangesNothing)
{
    // Another connection holds the index: with a reserved lock the key record is found but cannot
    // be saved; with an exclusive one it cannot even be looked up (never a reason to make another).
    for (const char *lock : {"BEGIN IMMEDIATE;", "BEGIN EXCLUSIVE;"}) {
        VQVault::Ptr vault = create();
        ASSERT_TRUE(vault);
        VQItem::Ptr item = vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false);
        // This item is left pending, to show that the later save writes it.
        ASSERT_TRUE(item->setupAndSaveToParentContext(false));

        sqlite3 *holder = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(vault->vaultIndexURL()).constData(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, lock, nullptr, nullptr, nullptr), SQLITE_OK);
        {
            testsupport::LogCapture log;
            EXPECT_FALSE(vault->setNewPassword(kOther)) << lock;
            EXPECT_TRUE(log.contains(QStringLiteral("Error updating record inside db"))) << lock;
            EXPECT_FALSE(log.contains(QStringLiteral("Error saving file record"))) << lock;
        }
        // The lock is released and the second connection closed before the vault saves again.
        sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(holder);

        // The next save writes what was pending, but not the refused wrap: the old password still
        // opens the vault, and it has one key record.
        vault->save();
        item.reset();
        // The reopen uses the fixture's reopen. One item and exactly one key record show that the
        // refused wrap was neither stored nor added as a new record.
        vault = reopen(vault);
        ASSERT_TRUE(vault) << lock;
        EXPECT_EQ(vault->items().size(), 1) << lock;
        EXPECT_EQ(keyRecordCount(*vault), 1) << lock;
        vault->unload();
        // The vault is erased so the next lock's create() gets the same unsuffixed name.
        ASSERT_TRUE(VQPlainEraser::removeTree(path(QStringLiteral("Vault.vvault"))));
    }
}

// "file" is a regular file, so no folder can be made below it. Creation returns null, logs the
// failure and shows exactly one alert.
TEST_F(VQVaultTest, AFolderThatCannotBeMadeIsShownAndLogged)
{
    RecordingAlertPresenter alerts;
    ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("file")), "x"));
    testsupport::LogCapture log;
    EXPECT_FALSE(create(QStringLiteral("file/Vault.vvault")));
    EXPECT_TRUE(log.contains(QStringLiteral("Vault: cant create vault")));
    EXPECT_EQ(alerts.shown.size(), 1);
}

// Overwriting is refused both where a vault stands and where a folder holds a Radezuza tree deeper
// down. Each refusal gives FileWriteFileExists with the reason and a log line.
TEST_F(VQVaultTest, OverwriteNeverReplacesAVault)
{
    VQVault::Ptr old = create();
    ASSERT_TRUE(old);
    VQItem::Ptr item = old->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    item.reset();
    const crypto::SecureBytes oldKey = old->key();
    old->unload();
    old.reset();
    // A file in the data folder stands for hidden content that must survive.
    ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("Vault.vvault/Radezuza/hidden")), "x"));

    // Where a vault stands, and where a folder holds one deeper down, creation refuses and says why.
    ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("Box/inner/Radezuza/hidden")), "y"));
    for (const QString &name : {QStringLiteral("Vault.vvault"), QStringLiteral("Box")}) {
        testsupport::LogCapture log;
        platform::Error error;
        EXPECT_FALSE(VQVault::createVaultAtURL(path(name), kOther, &delegate, true, &error))
            << name.toStdString();
        EXPECT_EQ(error.code(), platform::ErrorCode::FileWriteFileExists) << name.toStdString();
        EXPECT_TRUE(error.description().contains(QStringLiteral("holds a vault already")))
            << name.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Vault Error: cant overwrite old vault")))
            << name.toStdString();
    }
    // The deeper tree under Box is left as it was.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Box/inner/Radezuza/hidden"))));

    // The first vault opens afterwards with its key, its items and its files.
    VQVault::Ptr again = VQVault::vaultAtURL(path(QStringLiteral("Vault.vvault")));
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->openWithPassword(QString::fromLatin1(kPassword), &delegate));
    // The first vault still opens with its old key, its item and its data file.
    EXPECT_TRUE(again->key() == oldKey);
    EXPECT_EQ(again->items().size(), 1);
    EXPECT_EQ(testsupport::readFile(path(QStringLiteral("Vault.vvault/Radezuza/hidden"))), QByteArray("x"));
}

// A folder with no vault in it is replaced when overwriting: its old content is gone, and the new
// vault opens empty with the new password.
TEST_F(VQVaultTest, OverwriteReplacesWhatHoldsNoVault)
{
    ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("Vault.vvault/notes.txt")), "x"));
    VQVault::Ptr fresh =
        VQVault::createVaultAtURL(path(QStringLiteral("Vault.vvault")), kOther, &delegate, true);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->vaultPath(), path(QStringLiteral("Vault.vvault")));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Vault.vvault/notes.txt"))));
    fresh = reopen(fresh, kOther);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->items().isEmpty());
}

// Four cases: "one" missing, the record missing, "one" holding another key's wrap, and both
// missing. In each, the key record decides the key when it is there, and "one" is rewritten from
// it.
TEST_F(VQVaultTest, TheKeyComesFromTheRecordOrFromOne)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    const QString folder = vault->vaultPath();
    const QString one = folder + QStringLiteral("/one");
    const crypto::SecureBytes key = vault->key();
    vault->unload();

    // "one" deleted: the record gives the key and "one" is written again.
    ASSERT_TRUE(QFile::remove(one));
    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword)));
    EXPECT_TRUE(vault->key() == key);
    // The rewritten "one" unwraps with the password.
    EXPECT_TRUE(VQKeysMaster().decryptKey(testsupport::readFile(one), QString::fromLatin1(kPassword)));

    // The record missing: a wrong password makes no key and no record; the right one recreates it.
    deleteKeyRecord(*vault);
    vault->unload();
    vault = VQVault::vaultAtURL(folder);
    EXPECT_FALSE(vault->openWithPassword(QStringLiteral("wrong")));
    // The failed opening did not recreate the key record.
    EXPECT_TRUE(keyRecordWrap(*vault).isEmpty());
    ASSERT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword)));
    EXPECT_TRUE(vault->key() == key);
    // The right password recreated the record from "one".
    EXPECT_FALSE(keyRecordWrap(*vault).isEmpty());

    // "one" holding the wrap of another key: the record wins and "one" is rewritten from it.
    const crypto::SecureBytes otherKey = *VQKeysMaster().generateSecurityKey();
    // Another key wrapped with the same password, so "one" unwraps fine but disagrees with the
    // record.
    const QByteArray otherWrap = *VQKeysMaster().encryptKey(otherKey, QString::fromLatin1(kPassword));
    ASSERT_TRUE(testsupport::writeFile(one, otherWrap));
    vault->unload();
    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword)));
    EXPECT_TRUE(vault->key() == key);
    // "one" now holds exactly the record's wrap.
    EXPECT_EQ(testsupport::readFile(one), keyRecordWrap(*vault));

    // Neither the record nor "one": a vault that is not being created cannot be opened.
    deleteKeyRecord(*vault);
    vault->unload();
    ASSERT_TRUE(QFile::remove(one));
    vault = VQVault::vaultAtURL(folder);
    EXPECT_FALSE(vault->openWithPassword(QString::fromLatin1(kPassword)));
    // Without either source the opening fails and writes no "one" and no record.
    EXPECT_FALSE(QFileInfo::exists(one));
    EXPECT_TRUE(keyRecordWrap(*vault).isEmpty());
}

// Only an index read whole can tell that a vault's key is gone: one whose key record or items cannot
// be read is a vault, so that the start shows the gate as before and never the first run.
TEST_F(VQVaultTest, OnlyAnIndexReadWholeTellsThatTheKeyIsLost)
{
    // Each case runs its SQL on the index of a saved vault with one item and no "one". Only a
    // record that is surely absent (case one) gives KeyLost. A table that cannot be read leaves
    // the state at Vault.
    const struct
    {
        const char *name;
        const char *sql; // run on the index of a vault with one item and no "one"
        VQVault::FolderState state;
    } cases[] = {
        {"the key record is gone", "DELETE FROM VQFileRecord;", VQVault::FolderState::KeyLost},
        {"the key record cannot be fetched", "DROP TABLE VQFileRecord;", VQVault::FolderState::Vault},
        {"the items cannot be counted", "DELETE FROM VQFileRecord; DROP TABLE VQItemManagedObject;",
         VQVault::FolderState::Vault},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VQVault::Ptr vault = create();
        ASSERT_TRUE(vault);
        VQItem::Ptr item = vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false);
        // The item is saved and then flushed with save(), so the index holds one item before it is
        // edited from outside.
        ASSERT_TRUE(item->setupAndSaveToParentContext(false));
        vault->save();
        item.reset();
        const QString folder = vault->vaultPath();
        const QString index = vault->vaultIndexURL();
        vault->unload();
        // The vault object is released before the index is opened through sqlite3 directly.
        vault.reset();
        ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/one")));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(index).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        EXPECT_EQ(VQVault::folderStateAt(folder), c.state);
        // The folder is erased so the next case's create() reuses the same name.
        ASSERT_TRUE(VQPlainEraser::removeTree(folder));
    }
}

// A kill during a rewrite of "one" leaves its new copy beside it: the next opening with the right
// password removes it. Nothing else is touched: other names, another kind of entry under the
// pattern, and nothing at all before the key unwraps (the folder may be a stranger's).
TEST_F(VQVaultTest, AnOpeningRemovesTheKeyFileCopiesAKillLeft)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    const QString folder = vault->vaultPath();
    vault->unload();
    // Id128 gives the UUID's 32 hex digits with no braces or hyphens, the form the leftover names
    // use here.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString leftover = folder + QStringLiteral("/.one-%1.new").arg(id);
    const QString otherLeftover =
        folder + QStringLiteral("/.one-%1.new").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString notOurs = folder + QStringLiteral("/.one-notanid.new");
    const QString folderUnderThePattern =
        folder + QStringLiteral("/.one-%1.new").arg(QUuid::createUuid().toString(QUuid::Id128));
    // One leftover holds a real wrap and the other holds garbage. Both match the pattern and both
    // are removed.
    ASSERT_TRUE(testsupport::writeFile(leftover, testsupport::readFile(folder + QStringLiteral("/one"))));
    ASSERT_TRUE(testsupport::writeFile(otherLeftover, "half"));
    ASSERT_TRUE(testsupport::writeFile(notOurs, "keep"));
    ASSERT_TRUE(QDir().mkpath(folderUnderThePattern));

    vault = VQVault::vaultAtURL(folder);
    // A wrong password removes nothing, not even a matching file.
    EXPECT_FALSE(vault->openWithPassword(QStringLiteral("wrong")));
    EXPECT_TRUE(QFileInfo::exists(leftover)) << "removed before the key unwrapped";
    ASSERT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword)));
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_FALSE(QFileInfo::exists(otherLeftover));
    // A name whose middle is not an id stays.
    EXPECT_EQ(testsupport::readFile(notOurs), QByteArray("keep"));
    // A folder that matches the pattern stays.
    EXPECT_TRUE(QFileInfo(folderUnderThePattern).isDir());
    vault->unload();
}

// What a start removes as an unfinished creation is the folder it opened and judged, and nothing
// that takes its name meanwhile: the judged folder is emptied through its descriptor, and a folder
// of the user's (or a link to one) swapped in under the name while it was judged stays whole. A
// folder that holds a hidden tree is never removed.
TEST_F(VQVaultTest, AnUnfinishedCreationIsRemovedThroughTheFolderThatWasJudged)
{
    // The unfinished folder gets Radezuza, .vvault_temp and an empty tabula, plus a hidden file in
    // one case. The judge callback gets the folder that removeIfUnfinished opened and judges it
    // for real. When it finds nothing, it moves that folder to `aside` and puts the user's folder,
    // or a link to it, under the name. In every case `removed` is false. With a hidden tree the
    // judgement refuses. After a swap, the entry under the name is no longer the folder judged, so
    // only `aside` is emptied.
    const QString name = vault::VaultFolder::unfinishedNameFor(QStringLiteral("MyVault.vvault"));
    const QString unfinished = path(name);
    const QString aside = path(QStringLiteral("aside"));
    const QString users = path(QStringLiteral("Users"));
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    };
    const struct
    {
        const char *name;
        bool swapForLink; // else for the user's folder itself
        bool hiddenTree;
    } cases[] = {
        {"the user's folder swapped in while it was judged", false, false},
        {"a link to the user's folder swapped in while it was judged", true, false},
        {"a hidden tree in the data folder", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(unfinished + QStringLiteral("/Radezuza")));
        ASSERT_TRUE(QDir().mkpath(unfinished + QStringLiteral("/.vvault_temp")));
        ASSERT_TRUE(testsupport::writeFile(unfinished + QStringLiteral("/tabula"), QByteArray()));
        if (c.hiddenTree)
            ASSERT_TRUE(testsupport::writeFile(unfinished + QStringLiteral("/Radezuza/3F2A/Bk"), "hidden"));
        ASSERT_TRUE(testsupport::writeFile(users + QStringLiteral("/keep"), "keep"));
        // The parent is opened once, and removeIfUnfinished works relative to it.
        const platform::ContainedFolder::Ptr parent = platform::ContainedFolder::open(dir.path());
        ASSERT_TRUE(parent);

        bool judged = false;
        const bool removed = vault::VaultFolder::removeIfUnfinished(
            *parent, name, [&](const platform::ContainedFolder::Ptr &folder) {
                judged = true;
                // The real judgement, through the folder given; then another user's race.
                const bool holdsNothing =
                    vault::VaultFolder(folder, folder->path()).holdsOnlyEmptyParts(true);
                if (holdsNothing) {
                    EXPECT_TRUE(QDir().rename(unfinished, aside));
                    EXPECT_TRUE(c.swapForLink ? QFile::link(users, unfinished)
                                              : QDir().rename(users, unfinished));
                }
                return holdsNothing;
            });
        EXPECT_TRUE(judged);
        EXPECT_FALSE(removed);
        if (c.hiddenTree) {
            EXPECT_EQ(testsupport::readFile(unfinished + QStringLiteral("/Radezuza/3F2A/Bk")),
                      QByteArray("hidden"));
        } else {
            // After a rename the user's folder sits under the unfinished name. After a link it
            // stays at `users`.
            const QString usersNow = c.swapForLink ? users : unfinished;
            EXPECT_EQ(entries(usersNow), QStringList{QStringLiteral("keep")})
                << "the user's folder was emptied";
            EXPECT_EQ(testsupport::readFile(usersNow + QStringLiteral("/keep")), QByteArray("keep"));
            // The name is a link exactly in the link case.
            EXPECT_EQ(QFileInfo(unfinished).isSymLink(), c.swapForLink);
            EXPECT_TRUE(entries(aside).isEmpty()) << "the folder judged was not emptied";
        }

        // Clean slate for the next case.
        for (const QString &made : {unfinished, aside, users}) {
            // A link is removed without following it, so the user's folder behind it is not
            // emptied by the cleanup.
            if (QFileInfo(made).isSymLink())
                QFile::remove(made);
            else
                QDir(made).removeRecursively();
        }
    }
}

// A new vault's index is named through its folder held open ("/proc/self/fd/<n>/./tabula"): that
// folder stays held for as long as the index's connection does, even when the vault lets go of the
// index while something still uses it. Descriptors opened meanwhile never take its number, so a
// later write puts its journal into the vault folder and flushes that folder, nowhere else. A folder
// named like the journal waits where a reused number would lead.
TEST_F(VQVaultTest, ANewVaultsIndexKeepsItsFolderHeldWhileItsConnectionIsOpen)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    const QString folder = vault->vaultPath();
    // The store outlives the vault's object through this shared pointer, so its connection stays
    // open after unload and reset.
    const std::shared_ptr<EncryptedStore> store = vault->context()->store();
    ASSERT_TRUE(store);
    vault->unload();
    vault.reset();

    const QString other = path(QStringLiteral("Other"));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/tabula-journal")));
    std::vector<int> opened; // the lowest free numbers, as any opening would take them
    // Sixteen descriptors of Other take the lowest free numbers. If the number of the vault
    // folder's descriptor had been freed, one of these would now hold it, and the index name would
    // lead into Other.
    for (int i = 0; i < 16; ++i)
        opened.push_back(::open(QFile::encodeName(other).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    testsupport::FileSystemTrace trace;
    // A new root context on the same store inserts and saves a record, which makes the engine
    // write its journal.
    const std::shared_ptr<store::Context> index =
        store::Context::makeRoot(store, QStringLiteral("Still used"));
    bool saved = false;
    platform::Error error;
    index->performAndWait([&] {
        if (!VQFileRecord::insertNewFileRecord(QStringLiteral("P/x"), VQFileRecordValues{}, index.get(),
                                               &error)
                 .isNull())
            saved = index->save(&error);
    });
    for (const int fd : opened)
        ::close(fd);
    EXPECT_TRUE(saved) << error.toString().toStdString();
    // Other still holds only the folder it was given, so nothing of the journal went there.
    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("tabula-journal")});
    // The trace shows a flush of the vault folder itself.
    EXPECT_GE(trace.findExactly(QStringLiteral("flush ") + folder), 0)
        << trace.lines().join(QLatin1Char('\n')).toStdString();
}

// A vault that lets its folder go while idle (a drive vault) holds nothing of it once a piece of work
// is over, whatever the work took the folder for: it is reached again by its path for each work, only
// while it is the folder judged at the opening.
TEST_F(VQVaultTest, AVaultThatLetsGoWhenIdleHoldsItsFolderOnlyWhileWorkRuns)
{
    // Each work returns whether it succeeded. After each one, nothing below the vault folder may
    // stay open.
    struct Work
    {
        const char *name;
        std::function<bool(VQVault &vault)> run;
    };
    const QList<Work> works = {
        {"a record read from the index",
         [](VQVault &vault) {
             return vault.fileRecordWithHiddenSubpath(VQVault::kKeyRecordSubPath).has_value();
         }},
        {"the doctor's look",
         [](VQVault &vault) {
             vault.healthCheck();
             return !vault.needTreatment();
         }},
        {"an entry of the data folder removed",
         [](VQVault &vault) { return vault.removeDataFolderEntry(QStringLiteral("gone")); }},
        {"a transfer folder made and erased",
         [](VQVault &vault) {
             // The transfer folder is made and then erased, and the work succeeds only if the
             // folder is gone.
             const QString transfer = vault.generateTempURLForFileName(QStringLiteral("a.txt"));
             if (transfer.isEmpty())
                 return false;
             vault.cleanTempPathForFile(transfer);
             return !QFileInfo::exists(QFileInfo(transfer).path());
         }},
    };
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    const QString folder = vault->vaultPath();
    vault->setLetGoWhenIdle(true);
    // letGoIfIdle returns true here, and nothing is held right after.
    ASSERT_TRUE(vault->letGoIfIdle());
    EXPECT_EQ(heldBelow(folder), QStringList());
    for (const Work &work : works) {
        SCOPED_TRACE(work.name);
        EXPECT_TRUE(work.run(*vault));
        QStringList held;
        // The loop pumps until no descriptor below the folder remains. `held` keeps the last
        // listing for the failure message.
        EXPECT_TRUE(pumpUntil([&] { return (held = heldBelow(folder)).isEmpty(); }))
            << held.join(QLatin1Char(' ')).toStdString();
    }

    // Another folder in its place while it is let go: no work reaches it, nor the index in it.
    const QString moved = path(QStringLiteral("Moved.vvault"));
    // The real folder is moved away, and a new one with a data folder and a copy of tabula takes
    // its path.
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + VQVault::kDataFolderName));
    ASSERT_TRUE(QFile::copy(moved + QStringLiteral("/tabula"), folder + QStringLiteral("/tabula")));
    testsupport::LogCapture log;
    platform::Error error;
    EXPECT_FALSE(vault->openOwnFolder(VQVault::kDataFolderName, false, &error));
    // The vault notices that its folder was replaced and reaches neither the new folder nor the
    // copied index.
    EXPECT_TRUE(VQVault::isFolderReplacedError(error)) << error.toString().toStdString();
    EXPECT_FALSE(vault->fileRecordWithHiddenSubpath(VQVault::kKeyRecordSubPath));
    // The failed attempts left nothing of the new folder open.
    EXPECT_EQ(heldBelow(folder), QStringList());
    vault->unload();
}

TEST_F(VQVaultTest, MakingTheObject)
{
    testsupport::LogCapture log;
    // A missing folder gives no object and no log line.
    EXPECT_FALSE(VQVault::vaultAtURL(path(QStringLiteral("missing.vvault"))));
    EXPECT_TRUE(log.lines().isEmpty());

    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("plain.vvault"))));
    VQVault::Ptr vault = VQVault::vaultAtURL(path(QStringLiteral("plain.vvault")));
    ASSERT_TRUE(vault);
    // An existing empty folder gives an unloaded object whose data and temp paths lie below it.
    EXPECT_FALSE(vault->isLoaded());
    EXPECT_EQ(vault->vaultDataURL(), path(QStringLiteral("plain.vvault/Radezuza")));
    EXPECT_EQ(vault->tempStorageURL(), path(QStringLiteral("plain.vvault/.vvault_temp")));
    // The description ends with the index path in brackets followed by "> ".
    EXPECT_TRUE(vault->description().endsWith(QStringLiteral("[%1]> ").arg(vault->vaultIndexURL())));
}

TEST_F(VQVaultTest, AVaultOnAReadOnlyVolumeIsRefused)
{
    const QString mountPoint = path(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    bool refused = false;
    bool logged = false;
    // Inside a separate mount namespace, a tmpfs is mounted, a vault folder is made and the mount
    // is then made read-only. If the namespace cannot be set up, the returned message skips the
    // test.
    const QString failure = runInMountNamespace([&] {
        if (!fstest::mountTmpfs(mountPoint).isEmpty())
            return;
        QDir().mkpath(mountPoint + QStringLiteral("/V.vvault"));
        ::mount(nullptr, QFile::encodeName(mountPoint).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        testsupport::LogCapture log;
        // The index would lie on a read-only volume, so vaultAtURL gives no object and logs the
        // index path.
        refused = !VQVault::vaultAtURL(mountPoint + QStringLiteral("/V.vvault"));
        logged = log.contains(
            QStringLiteral("Can't open vault %1/V.vvault/tabula because index is read only").arg(mountPoint));
    });
    if (!failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(logged);
}

TEST_F(VQVaultTest, TemporaryPlaces)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    // An empty name, "..", a climb out and a name with a separator all give no transfer path.
    for (const QString &bad :
         {QString(), QStringLiteral(".."), QStringLiteral("../../x"), QStringLiteral("a/b")})
        EXPECT_TRUE(vault->generateTempURLForFileName(bad).isEmpty()) << bad.toStdString();
    const QString first = vault->generateTempURLForFileName(QStringLiteral("a.txt"));
    const QString second = vault->generateTempURLForFileName(QStringLiteral("a.txt"));
    ASSERT_FALSE(first.isEmpty());
    // Each call makes its own folder, named by a UUID, directly below the temp storage. It returns
    // the file path in it and does not make the file.
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("a.txt"));
    EXPECT_FALSE(QUuid::fromString(QFileInfo(QFileInfo(first).path()).fileName()).isNull());
    EXPECT_TRUE(QFileInfo(QFileInfo(first).path()).isDir());
    EXPECT_EQ(QFileInfo(QFileInfo(first).path()).path(), vault->tempStorageURL());
    EXPECT_FALSE(QFileInfo::exists(first));

    ASSERT_TRUE(testsupport::writeFile(first, "plain"));
    // Cleaning removes the transfer folder with its file and leaves the other call's folder.
    vault->cleanTempPathForFile(first);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(first).path()));
    EXPECT_TRUE(QFileInfo(QFileInfo(second).path()).isDir());

    // Only transfer folders of this vault are erased.
    ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("outside/keep.txt")), "keep"));
    ASSERT_TRUE(testsupport::writeFile(vault->tempStorageURL() + QStringLiteral("/loose.txt"), "keep"));
    testsupport::LogCapture log;
    // Four paths outside any transfer folder: one outside the vault, a file loose in the temp
    // storage, a climb through ".." into Radezuza, and a "./" spelling of the loose file. Each is
    // refused with one log line.
    vault->cleanTempPathForFile(path(QStringLiteral("outside/keep.txt")));
    vault->cleanTempPathForFile(vault->tempStorageURL() + QStringLiteral("/loose.txt"));
    vault->cleanTempPathForFile(QFileInfo(second).path() + QStringLiteral("/../../Radezuza/x"));
    vault->cleanTempPathForFile(vault->tempStorageURL() + QStringLiteral("/./loose.txt"));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("outside/keep.txt"))));
    EXPECT_TRUE(QFileInfo::exists(vault->tempStorageURL() + QStringLiteral("/loose.txt")));
    EXPECT_TRUE(QFileInfo(QFileInfo(second).path()).isDir());
    EXPECT_TRUE(QFileInfo(vault->vaultDataURL()).isDir());
    EXPECT_EQ(log.lines().size(), 4);
}

TEST_F(VQVaultTest, HealthCheckAndDoctor)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    {
        testsupport::LogCapture log;
        // The default doctor finds nothing, and the log line arrives once events are pumped.
        vault->healthCheck();
        EXPECT_FALSE(vault->needTreatment());
        EXPECT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("Vault is healthy.")); }));
    }
    struct SickDoctor : VQVaultDoctorInterface
    {
        bool vaultIsCorrupted() override { return true; }
    };
    // The factory is installed only for the reopen and cleared right after. The reopened vault
    // still uses the sick doctor, so its doctor is taken while the vault is made.
    VQVaultDoctorInterface::setFactory([](VQVault *) { return std::make_unique<SickDoctor>(); });
    vault = reopen(vault);
    VQVaultDoctorInterface::setFactory({});
    ASSERT_TRUE(vault);
    vault->healthCheck();
    EXPECT_TRUE(vault->needTreatment());
}

TEST_F(VQVaultTest, ThePrimaryVault)
{
    // Only one default vault exists at a time. A second creation returns the existing one and
    // makes no folder, and init fails while one is held. Unloading the default unloads that vault
    // and clears its default flag.
    ASSERT_FALSE(VQVault::defaultVault());
    VQVault::Ptr made = VQVault::createDefaultVaultAtURL(path(QStringLiteral("Primary.vvault")),
                                                         QString::fromLatin1(kPassword), &delegate);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isDefault());
    EXPECT_EQ(VQVault::createDefaultVaultAtURL(path(QStringLiteral("Other.vvault")), kOther, nullptr), made);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Other.vvault"))));
    EXPECT_FALSE(VQVault::initDefaultVaultWithURL(path(QStringLiteral("Primary.vvault"))));
    VQVault::unloadDefaultVault();
    EXPECT_FALSE(VQVault::defaultVault());
    EXPECT_FALSE(made->isLoaded());
    EXPECT_FALSE(made->isDefault());

    // Once unloaded, the default can be set again from its folder. It is unloaded at the end so
    // later tests start with none.
    VQVault::Ptr held = VQVault::initDefaultVaultWithURL(path(QStringLiteral("Primary.vvault")));
    ASSERT_TRUE(held);
    EXPECT_EQ(VQVault::defaultVault(), held);
    VQVault::unloadDefaultVault();
}

TEST_F(VQVaultTest, ASecondLoadChangesNothing)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false)
        ->setupAndSaveToParentContext(true);
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    RecordingDelegate other;
    // A second load succeeds but keeps the first delegate and adds no second copy of the items or
    // of the count.
    EXPECT_TRUE(vault->loadWithDelegate(&other));
    EXPECT_EQ(vault->delegate(), &delegate);
    EXPECT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->unhiddenItemsCount(), 1u);
}

TEST_F(VQVaultTest, AnItemThatCannotBeReadIsLeftOutAndTheVaultNeedsTreatment)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    QList<VQItem::Ptr> made;
    for (const char *name : {"good", "bad", "grouped-good", "grouped-bad"}) {
        // Two of the four items are in the group, and one of each pair has its origin damaged
        // below.
        VQItem::Ptr item = vault->addItemWithOriginURL(
            path(QString::fromLatin1(name)), QByteArray(name).startsWith("grouped") ? group.get() : nullptr,
            1, false);
        ASSERT_TRUE(item->setupAndSaveToParentContext(true));
        made.append(item);
    }
    vault->save();
    // Damage the stored origin paths of two items.
    auto context = vault->context();
    for (int i : {1, 3}) {
        const store::ObjectId id = made[i]->managedObjectID();
        context->performAndWait([&] {
            // The stored origin path is replaced with bytes that cannot be decrypted.
            context->existingObjectWithId(id)->setValue(QStringLiteral("originPath"), QByteArray("garbage"));
            ASSERT_TRUE(context->save());
        });
    }
    made.clear();
    group.reset();

    testsupport::LogCapture log;
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->isLoaded());
    EXPECT_TRUE(vault->needTreatment());
    // The two damaged items are left out, with no null entries, and the group and vault counts
    // cover only the good ones. The vault is marked as needing treatment.
    ASSERT_EQ(vault->items().size(), 2);
    for (const VQItem::Ptr &item : vault->items())
        EXPECT_TRUE(item);
    ASSERT_EQ(vault->categories().size(), 1);
    ASSERT_EQ(vault->categories().at(0)->items().size(), 1);
    EXPECT_EQ(vault->categories().at(0)->unhiddenItemsCount(), 1u);
    EXPECT_EQ(vault->unhiddenItemsCount(), 2u);
    EXPECT_TRUE(log.contains(QStringLiteral("Cant decrypt item origin path. Loading item failed.")));
}

TEST_F(VQVaultTest, AnItemOfAGroupThatIsGoneLoadsUngrouped)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    VQItem::Ptr item = vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // The record points at a group that is not in the index.
    auto context = vault->context();
    context->performAndWait([&] {
        // The id names a group that does not exist in the index. The item then loads ungrouped and
        // is still counted.
        const store::ObjectId missing(VQVaultIndexModel::model()->entity(VQVaultIndexModel::kCategoryEntity),
                                      9999, context->store()->identifier());
        ASSERT_TRUE(context->existingObjectWithId(item->managedObjectID())
                        ->setValue(QStringLiteral("category"), QVariant::fromValue(missing)));
        ASSERT_TRUE(context->save());
    });
    item.reset();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().at(0)->originPath(), path(QStringLiteral("a")));
    EXPECT_EQ(vault->items().at(0)->category(), nullptr);
    EXPECT_EQ(vault->unhiddenItemsCount(), 1u);
}

TEST_F(VQVaultTest, WhenEveryNameIsTakenNoExistingFolderIsUsed)
{
    // Take every candidate name the file system can hold; the suffixes accumulate until a name is
    // too long for it.
    RecordingAlertPresenter alerts;
    QString candidate = path(QStringLiteral("D/Vault.vvault"));
    QStringList taken;
    // The names go Vault.vvault, Vault-2.vvault, Vault-2-3.vvault and so on, each adding a suffix
    // to the last. The loop stops when a name cannot be made (too long) or after 98 steps.
    for (unsigned long counter = 2; counter <= 99; ++counter) {
        if (!QDir().mkpath(candidate))
            break;
        taken.append(candidate);
        candidate = QFileInfo(candidate).path() + QLatin1Char('/') + QFileInfo(candidate).completeBaseName() +
                    QString::asprintf("-%lu.vvault", counter);
    }
    // At least 51 names are taken, so creation runs out of names to try.
    ASSERT_GT(taken.size(), 50);
    testsupport::LogCapture log;
    EXPECT_FALSE(create(QStringLiteral("D/Vault.vvault")));
    EXPECT_TRUE(log.contains(QStringLiteral("Vault: cant create vault")));
    // Creation failed and reused none of the existing folders: each one is still empty.
    for (const QString &folder : std::as_const(taken))
        ASSERT_TRUE(QDir(folder).isEmpty()) << folder.toStdString();
}

namespace {

// Every entry below `folder`: its path, kind, mode, size, modification time and content.
QStringList treeListing(const QString &folder)
{
    // lstat keeps links from being followed. The octal mode, size, nanosecond mtime and hex
    // content make any change to an entry show. Entries that lstat cannot read are skipped.
    QStringList listing;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        struct stat st;
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0)
            continue;
        listing.append(QStringLiteral("%1 %2 %3 %4.%5 %6")
                           .arg(entry)
                           .arg(st.st_mode, 0, 8)
                           .arg(st.st_size)
                           .arg(st.st_mtim.tv_sec)
                           .arg(st.st_mtim.tv_nsec)
                           .arg(QString::fromLatin1(testsupport::readFile(entry).toHex())));
    }
    // Sorting makes the listing independent of the iterator's order.
    listing.sort();
    return listing;
}

} // namespace

TEST_F(VQVaultTest, AVaultWhoseIndexIsGoneOpensEmptyAndNeedsTreatment)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    const QString folder = vault->vaultPath();
    const QString index = folder + QStringLiteral("/tabula");
    // Without hidden trees an index made anew is nothing to treat.
    vault->unload();
    ASSERT_TRUE(QFile::remove(index));
    vault = VQVault::vaultAtURL(folder);
    // With the index gone and no hidden trees, the vault opens with an empty index and nothing to
    // treat.
    ASSERT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword), &delegate));
    EXPECT_FALSE(vault->needTreatment());

    VQItem::Ptr item = vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, true);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // A hidden item with a file record for T/a and a file below the data folder gives a tree that
    // a lost index no longer describes.
    ASSERT_TRUE(testsupport::writeFile(vault->vaultDataURL() + QStringLiteral("/T/a/x"), "cipher"));
    item->setRelatedFileRecordWithSubpath(QStringLiteral("T/a"), VQFileMetaData());
    ASSERT_TRUE(item->commitFilesRecordsToContext());
    item->setIsHidden(true);
    item.reset();
    vault->unload();
    ASSERT_TRUE(QFile::remove(index));
    // A snapshot of the data tree, compared after the healthCheck.
    const QStringList data = treeListing(folder + QStringLiteral("/Radezuza"));

    // A wrong password first: the index it leaves behind knows no more than none.
    vault = VQVault::vaultAtURL(folder);
    // The wrong password comes first, to show that whatever it leaves does not hide the loss.
    EXPECT_FALSE(vault->openWithPassword(QStringLiteral("wrong")));
    testsupport::LogCapture log;
    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword), &delegate));
    EXPECT_TRUE(vault->items().isEmpty());
    // The right password opens an empty vault that needs treatment and logs it. The healthCheck
    // neither clears the flag nor touches a byte or any metadata of the data tree.
    EXPECT_TRUE(vault->needTreatment());
    EXPECT_TRUE(log.contains(QStringLiteral("needs treatment")));
    vault->healthCheck();
    EXPECT_TRUE(vault->needTreatment());
    EXPECT_EQ(treeListing(folder + QStringLiteral("/Radezuza")), data);
}

TEST_F(VQVaultTest, DamageFoundWhenLoadingOutlivesAHealthCheck)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    VQItem::Ptr item = vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    auto context = vault->context();
    context->performAndWait([&] {
        // An item whose origin cannot be decrypted marks the vault for treatment when it is
        // loaded.
        context->existingObjectWithId(item->managedObjectID())
            ->setValue(QStringLiteral("originPath"), QByteArray("garbage"));
        ASSERT_TRUE(context->save());
    });
    item.reset();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(vault->needTreatment());

    {
        testsupport::LogCapture log;
        // A healthy finding from the doctor does not clear damage found while loading, and it logs
        // no "healthy" line.
        vault->healthCheck(); // the default doctor finds nothing
        EXPECT_TRUE(vault->needTreatment());
        EXPECT_FALSE(log.contains(QStringLiteral("Vault is healthy.")));
    }
    // Once treated, the doctor's word counts again.
    vault->markTreated();
    EXPECT_FALSE(vault->needTreatment());
    vault->healthCheck();
    EXPECT_FALSE(vault->needTreatment());
}

TEST_F(VQVaultTest, SavesTellWhetherTheChangeIsStoredAndNoneIsDroppedAfterUnloading)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    VQCategory::Ptr group = vault->addCategoryWithTitle(QStringLiteral("G"));
    ASSERT_TRUE(group);
    VQItem::Ptr item = vault->addItemWithOriginURL(path(QStringLiteral("a")), group.get(), 1, false);
    ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    // While loaded, each change returns true.
    EXPECT_TRUE(item->setLastUsedDate(QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(item->setIsHidden(true));
    EXPECT_TRUE(group->setTitle(QStringLiteral("H")));
    EXPECT_TRUE(vault->moveItem(item, nullptr));
    EXPECT_TRUE(vault->save());
    ASSERT_TRUE(vault->unload());

    // Changes that arrive after the vault was unloaded cannot be stored: each says so, in the log too.
    testsupport::LogCapture log;
    // After the unload the vault's save and three setters return false. Each writes one log line
    // containing "error: " and "unloaded", four in all.
    EXPECT_FALSE(vault->save());
    EXPECT_FALSE(item->setLastUsedDate(QDateTime::currentDateTimeUtc()));
    EXPECT_FALSE(item->setIsHidden(false));
    EXPECT_FALSE(group->setTitle(QStringLiteral("I")));
    const QStringList errors =
        log.lines().filter(QStringLiteral("error: ")).filter(QStringLiteral("unloaded"));
    EXPECT_EQ(errors.size(), 4) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(VQVaultTest, AWrongPasswordChangesNothingOfALoadedVault)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    ASSERT_TRUE(vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false)
                    ->setupAndSaveToParentContext(true));
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    const auto context = vault->context();
    const auto cryptor = vault->valueCryptor();
    const crypto::SecureBytes key = vault->key();

    testsupport::LogCapture log;
    // A wrong password on a loaded vault is refused with no log line and leaves the open state in
    // place.
    EXPECT_FALSE(vault->openWithPassword(QStringLiteral("wrong")));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    // The right password again changes nothing either.
    EXPECT_TRUE(vault->openWithPassword(QString::fromLatin1(kPassword)));
    EXPECT_TRUE(vault->isLoaded());
    EXPECT_TRUE(vault->key() == key);
    EXPECT_EQ(vault->context(), context);
    EXPECT_EQ(vault->valueCryptor(), cryptor);
    ASSERT_EQ(vault->items().size(), 1);

    // Still usable: a change is stored and read back after a restart.
    const QDateTime used = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    vault->items().at(0)->setLastUsedDate(used);
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    ASSERT_EQ(vault->items().size(), 1);
    EXPECT_EQ(vault->items().at(0)->lastUsedDate(), used);
}

TEST_F(VQVaultTest, TheVaultsOwnFoldersAndFilesArePrivate)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    ASSERT_TRUE(vault->addItemWithOriginURL(path(QStringLiteral("a")), nullptr, 1, false)
                    ->setupAndSaveToParentContext(true));
    const QString folder = vault->vaultPath();
    struct Entry
    {
        QString name;
        int mode;
    };
    // The vault folder, its data and temp folders, "one" and tabula are owner-only: 0700 for
    // folders, 0600 for files.
    const QList<Entry> own = {{QString(), 0700},
                              {QStringLiteral("Radezuza"), 0700},
                              {QStringLiteral(".vvault_temp"), 0700},
                              {QStringLiteral("one"), 0600},
                              {QStringLiteral("tabula"), 0600}};
    for (const Entry &entry : own)
        EXPECT_EQ(modeOf(folder + QLatin1Char('/') + entry.name), entry.mode) << entry.name.toStdString();
    vault->unload();

    // A vault left readable by everyone, with an index side file and entries that are not the vault's own.
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/tabula-journal"), QByteArray()));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/litera"), "notes"));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/Radezuza/T/x"), "cipher"));
    // Everything is loosened by hand before the reopen.
    for (const QString &name : {QString(), QStringLiteral("Radezuza"), QStringLiteral(".vvault_temp"),
                                QStringLiteral("Radezuza/T")})
        ASSERT_EQ(::chmod(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), 0755), 0);
    for (const QString &name :
         {QStringLiteral("one"), QStringLiteral("tabula"), QStringLiteral("tabula-journal"),
          QStringLiteral("litera"), QStringLiteral("Radezuza/T/x")})
        ASSERT_EQ(::chmod(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), 0644), 0);

    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault && vault->openWithPassword(QString::fromLatin1(kPassword), &delegate));
    // Opening restores the owner-only modes on the vault's own entries. It also sets
    // tabula-journal and the foreign top-level file to 0600, but leaves the entries inside
    // Radezuza's subtree with the modes they were given.
    for (const Entry &entry : own)
        EXPECT_EQ(modeOf(folder + QLatin1Char('/') + entry.name), entry.mode) << entry.name.toStdString();
    EXPECT_EQ(modeOf(folder + QStringLiteral("/tabula-journal")), 0600);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/litera")), 0600);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Radezuza/T")), 0755);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/Radezuza/T/x")), 0644);
}

namespace {

// A creation that fails after its vault folder was made.
struct FailedCreation
{
    // The name of the case, used in test names and messages.
    const char *name;
    // Options for the tmpfs that the vault is created on.
    const char *mountOptions;
    int spareInodes; // the inodes left free; negative: every block is taken instead
};

// Test names and failure messages show a case by its name.
void PrintTo(const FailedCreation &c, std::ostream *os)
{
    *os << c.name;
}

class VQVaultCreationTest : public VaultFixture, public ::testing::WithParamInterface<FailedCreation>
{
};

} // namespace

TEST_P(VQVaultCreationTest, AFailedCreationRemovesWhatItMadeAndNothingElse)
{
    RecordingAlertPresenter alerts;
    const QString disk = path(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    bool created = true;
    QStringList left;
    // runWithTmpfs mounts a small tmpfs at `disk` and returns a message when it cannot, which
    // skips the test. A file kept outside the vault goes in first, and then inodes or blocks are
    // used up before creation.
    const QString skip = runWithTmpfs(disk, GetParam().mountOptions, [&] {
        testsupport::writeFile(disk + QStringLiteral("/keep/file"), "keep");
        if (GetParam().spareInodes >= 0)
            takeInodes(disk, GetParam().spareInodes);
        else
            fillFileSystem(disk);
        created = VQVault::createVaultAtURL(disk + QStringLiteral("/made/Vault.vvault"),
                                            QString::fromLatin1(kPassword), &delegate) != nullptr;
        // `left` holds the top-level entries of the disk and the files in keep.
        left = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.append(QDir(disk + QStringLiteral("/keep")).entryList(QDir::Files));
    });
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    EXPECT_FALSE(created);
    // No "made" entry remains, so even the parent folder that creation made is removed, while
    // keep/file stays. A failed creation here shows no alert.
    EXPECT_FALSE(left.contains(QStringLiteral("made"))) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(left.contains(QStringLiteral("keep")));
    EXPECT_TRUE(left.contains(QStringLiteral("file")));
    EXPECT_TRUE(alerts.shown.isEmpty());
}

// With 64 inodes and two spare, creation runs out of inodes. With -1 the blocks are filled
// instead, so creation runs out of space. Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Failures, VQVaultCreationTest,
                         ::testing::Values(FailedCreation{"TheDataFolderCannotBeMade", "size=4m,nr_inodes=64",
                                                          2},
                                           FailedCreation{"TheIndexCannotBeWritten", "size=4m", -1}),
                         [](const auto &param) { return std::string(param.param.name); });

// Any vault's index, opened at a start or reached again after it was closed while idle, is named to
// the engine through the vault folder held open: when another user who can write a folder above the
// vault swaps it, after the opening, for a link to a folder of theirs where "tabula" links back to
// the real index, a commit writes its journal into the vault folder, and nothing is made in theirs.
TEST_F(VQVaultTest, AnIndexOpenedByItsPathWritesItsJournalOnlyInTheFolderItWasOpenedIn)
{
    // Both ways of reaching the index run the same swap. In the second, the index is closed while
    // idle and reached again before the swap.
    for (const bool closedWhileIdle : {false, true}) {
        SCOPED_TRACE(closedWhileIdle ? "reached again after it was closed while idle" : "opened at a start");
        {
            VQVault::Ptr made = create(QStringLiteral("chosen/Vault.vvault"));
            ASSERT_TRUE(made);
            made->unload();
        }
        VQVault::Ptr vault = VQVault::vaultAtURL(path(QStringLiteral("chosen/Vault.vvault")));
        ASSERT_TRUE(vault && vault->openWithPassword(QString::fromLatin1(kPassword), &delegate));
        if (closedWhileIdle) {
            vault->closeIndexWhenIdle();
            // The second call reports the index closed.
            ASSERT_TRUE(vault->closeIndexWhenIdle());
            // Reached again (and held) before the swap, as a statement run meanwhile would.
            EXPECT_TRUE(vault->fileRecordWithHiddenSubpath(VQVault::kKeyRecordSubPath));
        }
        // The chosen folder moves to `moved`. `theirs` gets a tabula linking back to the real
        // index, and `chosen` becomes a link to `theirs`, so the old path now leads there.
        ASSERT_TRUE(QDir().rename(path(QStringLiteral("chosen")), path(QStringLiteral("moved"))));
        const QString theirs = path(QStringLiteral("theirs/Vault.vvault"));
        ASSERT_TRUE(QDir().mkpath(theirs));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("moved/Vault.vvault/tabula")),
                                theirs + QStringLiteral("/tabula")));
        ASSERT_TRUE(QFile::link(path(QStringLiteral("theirs")), path(QStringLiteral("chosen"))));
        // inotify watches `theirs` for any entry created during the commit.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(theirs).constData(), IN_CREATE), 0);

        platform::Error error;
        const VQFileMetaData metaData(std::nullopt, QByteArray("finder"), QByteArray("fork"),
                                      QByteArray("acl"));
        // Adding a record commits to the index and writes its journal.
        EXPECT_TRUE(vault->addFileRecordWithHiddenSubpath(QStringLiteral("P/x"), metaData, &error))
            << error.toString().toStdString();
        char events[4096];
        // The read does not block: with no event it returns -1, so any result of 0 or less means
        // nothing was made in `theirs`.
        const ssize_t n = ::read(watch, events, sizeof events);
        ::close(watch);
        EXPECT_LE(n, 0) << "made in the other user's folder: "
                        << (n > 0 ? reinterpret_cast<const inotify_event *>(events)->name : "");
        vault->unload();
        vault.reset();

        VQVault::Ptr reopened = VQVault::vaultAtURL(path(QStringLiteral("moved/Vault.vvault")));
        // The vault reopened at its real place holds the record, so the commit reached the real
        // index.
        ASSERT_TRUE(reopened && reopened->openWithPassword(QString::fromLatin1(kPassword), &delegate));
        EXPECT_TRUE(reopened->fileRecordWithHiddenSubpath(QStringLiteral("P/x")));
        reopened->unload();
        // Links are removed without following them, and folders are removed with their content, so
        // the next round starts clean.
        for (const QString &name :
             {QStringLiteral("chosen"), QStringLiteral("moved"), QStringLiteral("theirs")}) {
            if (QFileInfo(path(name)).isSymLink())
                QFile::remove(path(name));
            else
                QDir(path(name)).removeRecursively();
        }
    }
}
