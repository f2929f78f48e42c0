// A password change killed at each of its steps: the next start opens the primary vault and its
// notes with one password, and that unlock finishes what the kill left (the notes re-keyed, nothing
// pending in the index, the key file "one" equal to the key record). The change runs in a child
// process (this executable, running a disabled test) that dies at the K-th move or flush it makes
// (seen through the file-system observer), or at the K-th write, sync or removal the database engine
// makes (seen through a database file-system layer of its own, placed under every database of the
// child), so that it also dies inside the index's commit and inside the notes' re-key.

#include "CrashChild.h"
#include "FileSystemTrace.h"
#include "VaultManagerTestSupport.h"
#include "notes/VQNote.h"
#include "notes/VQNotesVault.h"
#include "platform/fs/FileSystemObserver.h"
#include "platform/keychain/FakeKeychain.h"
#include "store/EncryptedStore.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "vault/index/VQFileRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTest>
#include <QTextDocument>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

using namespace registrytest;

namespace {

// The keychain's backup refreshed, once the keychain has answered: whether it is right.
bool refreshBackup(VQVaultManager &manager, platform::Keychain &keychain)
{
    std::optional<bool> right;
    manager.refreshKeychainBackup(keychain, [&](bool answer) { right = answer; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return right.has_value(); }, 30000));
    return right.value_or(false);
}

constexpr char kSettingsVariable[] = "VELMO_REKEY_CRASH_SETTINGS";
constexpr char kDocumentsVariable[] = "VELMO_REKEY_CRASH_DOCUMENTS";
constexpr char kCallVariable[] = "VELMO_REKEY_CRASH_CALL";
constexpr char kWriteVariable[] = "VELMO_REKEY_CRASH_WRITE";

const QString kNewPassword = QStringLiteral("a new password");
const QString kNoteTitle = QStringLiteral("Door codes");
const QString kNoteBody = QStringLiteral("Front 4711, cellar 0815");

void dieNow()
{
    ::kill(::getpid(), SIGKILL);
}

// Counts the moves and flushes of the file helpers; dies at the `dieAt`th (never with 0).
struct DyingObserver : platform::FileSystemObserver
{
    explicit DyingObserver(int callToDieAt)
        : dieAt(callToDieAt)
    {}
    void didMove(const QString &, const QString &) override { count(); }
    void didFlush(const QString &, bool) override { count(); }
    void count()
    {
        if (++calls == dieAt)
            dieNow();
    }
    const int dieAt;
    std::atomic<int> calls{0};
};

// The database engine's file system, counting what changes the disk (writes, truncations, syncs and
// removals) while `counting` is on, and dying just before the `dieAt`th (never with 0). It becomes
// the engine's default, so every database of the process goes through it.
namespace countingvfs {

std::atomic<bool> counting{false};
std::atomic<int> changes{0};
std::atomic<int> dieAt{0};
sqlite3_vfs *real = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods methods;

struct File
{
    sqlite3_file base;
    sqlite3_file *inner;
};

void change()
{
    if (counting && ++changes == dieAt)
        dieNow();
}

sqlite3_file *inner(sqlite3_file *file)
{
    return reinterpret_cast<File *>(file)->inner;
}

int close(sqlite3_file *f)
{
    const int rc = inner(f)->pMethods ? inner(f)->pMethods->xClose(inner(f)) : SQLITE_OK;
    return rc;
}
int read(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    return inner(f)->pMethods->xRead(inner(f), buffer, amount, offset);
}
int write(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    change();
    return inner(f)->pMethods->xWrite(inner(f), buffer, amount, offset);
}
int truncate(sqlite3_file *f, sqlite3_int64 size)
{
    change();
    return inner(f)->pMethods->xTruncate(inner(f), size);
}
int sync(sqlite3_file *f, int flags)
{
    change();
    return inner(f)->pMethods->xSync(inner(f), flags);
}
int fileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return inner(f)->pMethods->xFileSize(inner(f), size);
}
int lock(sqlite3_file *f, int level)
{
    return inner(f)->pMethods->xLock(inner(f), level);
}
int unlock(sqlite3_file *f, int level)
{
    return inner(f)->pMethods->xUnlock(inner(f), level);
}
int checkReservedLock(sqlite3_file *f, int *out)
{
    return inner(f)->pMethods->xCheckReservedLock(inner(f), out);
}
int fileControl(sqlite3_file *f, int op, void *arg)
{
    return inner(f)->pMethods->xFileControl(inner(f), op, arg);
}
int sectorSize(sqlite3_file *f)
{
    return inner(f)->pMethods->xSectorSize(inner(f));
}
int deviceCharacteristics(sqlite3_file *f)
{
    return inner(f)->pMethods->xDeviceCharacteristics(inner(f));
}
int shmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
}
int shmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
}
void shmBarrier(sqlite3_file *f)
{
    inner(f)->pMethods->xShmBarrier(inner(f));
}
int shmUnmap(sqlite3_file *f, int deleteFlag)
{
    return inner(f)->pMethods->xShmUnmap(inner(f), deleteFlag);
}
int fetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    return inner(f)->pMethods->xFetch(inner(f), offset, amount, out);
}
int unfetch(sqlite3_file *f, sqlite3_int64 offset, void *page)
{
    return inner(f)->pMethods->xUnfetch(inner(f), offset, page);
}

int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *wrapper = reinterpret_cast<File *>(file);
    wrapper->inner = reinterpret_cast<sqlite3_file *>(wrapper + 1);
    wrapper->base.pMethods = nullptr;
    const int rc = real->xOpen(real, name, wrapper->inner, flags, outFlags);
    if (rc == SQLITE_OK && wrapper->inner->pMethods) {
        methods.iVersion = wrapper->inner->pMethods->iVersion;
        wrapper->base.pMethods = &methods;
    }
    return rc;
}
int remove(sqlite3_vfs *, const char *name, int syncDir)
{
    change();
    return real->xDelete(real, name, syncDir);
}
int access(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return real->xAccess(real, name, flags, out);
}
int fullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return real->xFullPathname(real, name, size, out);
}

// Placed once, as the default of the process.
void install()
{
    if (real)
        return;
    real = sqlite3_vfs_find(nullptr);
    vfs = *real;
    vfs.zName = "velmo-counting";
    vfs.szOsFile = int(sizeof(File)) + real->szOsFile;
    vfs.pAppData = nullptr;
    vfs.xOpen = open;
    vfs.xDelete = remove;
    vfs.xAccess = access;
    vfs.xFullPathname = fullPathname;
    methods = {1,
               close,
               read,
               write,
               truncate,
               sync,
               fileSize,
               lock,
               unlock,
               checkReservedLock,
               fileControl,
               sectorSize,
               deviceCharacteristics,
               shmMap,
               shmLock,
               shmBarrier,
               shmUnmap,
               fetch,
               unfetch};
    sqlite3_vfs_register(&vfs, 1);
}

} // namespace countingvfs

// A primary vault in Documents with one note, closed as at a quit; each case makes it anew.
class PasswordChangeCrashTest : public VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        countingvfs::install();
    }

    void makeVaultWithNote()
    {
        manager.reset();
        VQVault::unloadDefaultVault();
        ASSERT_TRUE(QDir(documentsVault()).removeRecursively());
        withPrimaryVault();
        ASSERT_TRUE(manager->loadAllVaults());
        VQNotesVault *notes = manager->notesVault();
        ASSERT_TRUE(notes);
        const std::shared_ptr<VQNote> note = notes->addNoteWithTitle(kNoteTitle);
        ASSERT_TRUE(note);
        auto *document = new QTextDocument;
        document->setPlainText(kNoteBody);
        note->setContent(document);
        note->save();
        ASSERT_TRUE(notes->commit());
        manager.reset();
        VQVault::unloadDefaultVault();
        settings.sync();
    }

    bool runChild(const char *variable, int dieAt, QString *output)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kSettingsVariable), settings.fileName());
        environment.insert(QString::fromLatin1(kDocumentsVariable), documentsVault());
        environment.insert(QString::fromLatin1(variable), QString::number(dieAt));
        return crashchild::runChildUntilKilled("PasswordChangeCrashChild.DISABLED_ChangeUntilKilled",
                                               environment, output);
    }

    QString keyFile() const { return documentsVault() + QLatin1Char('/') + VQVault::kKeyFileName; }
    QString notesFile() const { return documentsVault() + QLatin1Char('/') + VQNotesVault::kIndexFileName; }

    // The change, run here to its end with the file-system trace and the engine's count: how many
    // moves and flushes, and how many database changes, it makes.
    std::pair<int, int> countSteps()
    {
        restart();
        EXPECT_TRUE(manager->validateDefaultPassword(kPassword));
        EXPECT_TRUE(manager->loadAllVaults());
        testsupport::FileSystemTrace trace;
        countingvfs::changes = 0;
        countingvfs::counting = true;
        EXPECT_TRUE(manager->changePassphraseTo(kNewPassword));
        countingvfs::counting = false;
        return {int(trace.lines().size()), countingvfs::changes.load()};
    }

    // A start after the kill: one password opens the vault, and the unlock with it shows the note and
    // finishes the change. What the vault held pending before that unlock is kept in `pendingFound`.
    void expectOnePasswordOpensAll(const std::string &where)
    {
        SCOPED_TRACE(where);
        pendingFound.reset();
        const bool newOpens = opensReadingPending(kNewPassword, &pendingFound);
        const bool oldOpens = opensReadingPending(kPassword, &pendingFound);
        ASSERT_NE(newOpens, oldOpens);
        const QString password = newOpens ? kNewPassword : kPassword;
        restart();
        ASSERT_TRUE(manager->validateDefaultPassword(password));
        ASSERT_TRUE(manager->loadAllVaults());
        VQNotesVault *notes = manager->notesVault();
        ASSERT_TRUE(notes) << "the notes do not open with the password that opens the vault";
        ASSERT_EQ(notes->items().size(), 1);
        const std::shared_ptr<VQNote> note = notes->items().first();
        EXPECT_EQ(note->title(), kNoteTitle);
        ASSERT_TRUE(note->content());
        EXPECT_EQ(note->content()->toPlainText(), kNoteBody);
        const VQVault::Ptr primary = manager->defaultVault();
        EXPECT_FALSE(primary->pendingSecret().has_value());
        EXPECT_FALSE(primary->fileRecordWithHiddenSubpath(VQVault::kPendingSecretSubPath).has_value());
        const std::optional<VQFileRecordValues> keyRecord =
            primary->fileRecordWithHiddenSubpath(VQVault::kKeyRecordSubPath);
        ASSERT_TRUE(keyRecord);
        EXPECT_EQ(testsupport::readFile(keyFile()), keyRecord->resourceFork)
            << "\"one\" differs from the record";
        // What the unlock finished is on the disk: the notes open with that password alone.
        manager->closeNotes();
        EXPECT_TRUE(notesOpenWith(documentsVault(), password));
        EXPECT_FALSE(notesOpenWith(documentsVault(), newOpens ? kPassword : kNewPassword));
    }

    // Whether `password` opens the primary vault; what it holds pending for the next unlock goes to
    // `pending` (read with the vault key).
    bool opensReadingPending(const QString &password, std::optional<QString> *pending)
    {
        VQVault::Ptr vault = VQVault::initWithURL(documentsVault());
        const bool opened = vault && vault->openWithPassword(password);
        if (opened)
            *pending = vault->pendingSecret();
        if (vault)
            vault->unload();
        return opened;
    }

    void killAtEachStep(const char *variable, int steps)
    {
        int leftPending = 0;
        for (int k = 1; k <= steps; ++k) {
            makeVaultWithNote();
            if (HasFatalFailure())
                return;
            QString output;
            ASSERT_TRUE(runChild(variable, k, &output)) << "step " << k << ": " << output.toStdString();
            const std::string where = std::string(variable) + " " + std::to_string(k);
            expectOnePasswordOpensAll(where);
            // What the kill left pending is the notes' raw key, never the old password.
            if (pendingFound) {
                ++leftPending;
                EXPECT_FALSE(pendingFound->contains(kPassword)) << where << ": the old password is kept";
                EXPECT_TRUE(EncryptedStore::isRawKey(pendingFound->toLatin1())) << where;
            }
        }
        EXPECT_GT(leftPending, 0) << "no kill left the notes' re-key pending";
    }

    std::optional<QString> pendingFound;
};

} // namespace

TEST_F(PasswordChangeCrashTest, AKillAtAnyMoveOrFlushLeavesOnePasswordForTheVaultAndItsNotes)
{
    makeVaultWithNote();
    const int calls = countSteps().first;
    ASSERT_GT(calls, 0);
    RecordProperty("moves_and_flushes", calls);
    killAtEachStep(kCallVariable, calls);
}

TEST_F(PasswordChangeCrashTest, AKillInsideAnyCommitLeavesOnePasswordForTheVaultAndItsNotes)
{
    makeVaultWithNote();
    const int changes = countSteps().second;
    ASSERT_GT(changes, 0);
    RecordProperty("database_changes", changes);
    killAtEachStep(kWriteVariable, changes);
}

// A change of an earlier version cut short left the notes' old passphrase itself pending: the next
// unlock still opens the notes with it, finishes their re-key and removes it.
TEST_F(PasswordChangeCrashTest, APassphraseLeftPendingByAnEarlierVersionIsFinishedAndRemoved)
{
    makeVaultWithNote();
    {
        VQVault::Ptr vault = VQVault::initWithURL(documentsVault());
        ASSERT_TRUE(vault && vault->openWithPassword(kPassword));
        ASSERT_TRUE(vault->setNewPassword(kNewPassword, engine::HeldPassword::notesPassphraseFor(kPassword)));
        ASSERT_TRUE(vault->unload());
    }
    ASSERT_TRUE(notesOpenWith(documentsVault(), kPassword));
    expectOnePasswordOpensAll("pending as an earlier version left it");
}

// The re-key of the notes is on the disk before the change is reported: a flush of the vault folder
// comes after the notes database took its last bytes and its journal went, before the change returns.
// Before that, the key record's commit is flushed while the notes are still as they were.
TEST_F(PasswordChangeCrashTest, TheNotesReKeyIsFlushedBeforeTheChangeIsReported)
{
    makeVaultWithNote();
    restart();
    ASSERT_TRUE(manager->validateDefaultPassword(kPassword));
    ASSERT_TRUE(manager->loadAllVaults());
    const auto notesState = [this] {
        const QByteArray digest =
            QCryptographicHash::hash(testsupport::readFile(notesFile()), QCryptographicHash::Sha256).toHex();
        const bool journal = QFileInfo::exists(notesFile() + QStringLiteral("-journal"));
        return QStringLiteral(" notes=%1%2")
            .arg(QString::fromLatin1(digest.left(16)), journal ? QStringLiteral(" journal") : QString());
    };
    const QString before = notesState();
    testsupport::FileSystemTrace trace;
    trace.setAnnotate([&](const QString &) { return notesState(); });
    ASSERT_TRUE(manager->changePassphraseTo(kNewPassword));
    trace.mark(QStringLiteral("reported"));
    const QString after = notesState();
    ASSERT_NE(before, after);

    const QString flushOfFolder = QStringLiteral("flush ") + QDir(documentsVault()).canonicalPath();
    const int first = trace.find(flushOfFolder);
    ASSERT_GE(first, 0) << trace.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(trace.lines().at(first).endsWith(before))
        << "the key record's commit comes after the notes changed";
    const int rekeyFlushed = trace.findExactly(flushOfFolder + after);
    EXPECT_GE(rekeyFlushed, 0) << trace.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(rekeyFlushed, trace.findExactly(QStringLiteral("reported")));
}

// The child: unlocks the primary vault as the program does, then changes the password and dies at
// the move or flush, or at the database change, it is told.
TEST(PasswordChangeCrashChild, DISABLED_ChangeUntilKilled)
{
    const QString documents = qEnvironmentVariable(kDocumentsVariable);
    ASSERT_FALSE(documents.isEmpty());
    // Every database connection of the child goes through the counting layer.
    countingvfs::install();
    platform::Settings settings(qEnvironmentVariable(kSettingsVariable));
    ScriptedVaultChooser chooser;
    RecordingLock lock;
    VQVaultManager manager(crashchild::stepChildServices(settings, chooser, lock, documents));
    ASSERT_TRUE(manager.validateDefaultPassword(kPassword));
    ASSERT_TRUE(manager.loadAllVaults());
    ASSERT_TRUE(manager.notesVault());
    const auto observer = std::make_shared<DyingObserver>(qEnvironmentVariableIntValue(kCallVariable));
    platform::FileSystemObserver::install(observer);
    countingvfs::dieAt = qEnvironmentVariableIntValue(kWriteVariable);
    countingvfs::counting = true;
    const bool changed = manager.changePassphraseTo(kNewPassword);
    ADD_FAILURE() << "the change ended (" << changed << ") without dying";
}

// A change cut short after the key record's commit and before the keychain's backup was refreshed:
// the next unlock gives the backup the password that opened the vault. A missing backup stays missing.
TEST_F(PasswordChangeCrashTest, TheNextUnlockRefreshesABackupThatKeepsTheOldPassword)
{
    makeVaultWithNote();
    platform::FakeKeychain keychain;
    ASSERT_TRUE(VQKeysMaster::backupPasswordToKeychain(keychain, kPassword));
    restart();
    ASSERT_TRUE(manager->validateDefaultPassword(kPassword));
    ASSERT_TRUE(manager->loadAllVaults());
    EXPECT_TRUE(refreshBackup(*manager, keychain));
    ASSERT_TRUE(manager->changePassphraseTo(kNewPassword)); // the window's backup never comes

    restart();
    ASSERT_TRUE(manager->validateDefaultPassword(kNewPassword));
    ASSERT_TRUE(manager->loadAllVaults());
    EXPECT_TRUE(refreshBackup(*manager, keychain));
    QByteArray stored;
    ASSERT_TRUE(keychain.readPassword(VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, &stored)
                    .isNull());
    EXPECT_EQ(QString::fromUtf8(stored), kNewPassword);

    VQKeysMaster::removePasswordFromKeychain(keychain);
    EXPECT_TRUE(refreshBackup(*manager, keychain));
    EXPECT_EQ(keychain.itemCount(), 0);
}
