// The vault registry: where the primary vault is found and remembered, unlocking and loading every
// vault, the password change, routing files to vaults, and a lock that arrives while loading.

#include "../HidingTestSupport.h"
#include "VaultManagerTestSupport.h"
#include "notes/VQNotesVault.h"
#include "platform/MainThread.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/fs/FileMove.h"
#include "platform/keychain/FakeKeychain.h"
#include "store/Context.h"
#include "store/EncryptedStore.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/metadata/VQFileMetaData.h"
#include "vault/tags/VQTagsCollector.h"

#include <QFile>
#include <QTest>
#include <QTextDocument>
#include <optional>

using namespace registrytest;

namespace {

// Makes a drive vault folder on the volume folder `volume` with `password`.
bool makeDriveVault(const QString &volume, const QString &name, const QString &password = kPassword)
{
    VQVault::Ptr vault = VQVault::createVaultAtURL(volume + QLatin1Char('/') + name, password, nullptr);
    return vault && vault->unload();
}

} // namespace

// The home lies on the build's disk: the vault is never moved into /tmp.
class VaultManagerTest : public VaultManagerFixture
{
protected:
    VaultManagerTest()
        : VaultManagerFixture(testsupport::PlacedTempDir::OnDisk)
    {}
};

TEST_F(VaultManagerTest, LocationSearchFollowsBookmarkThenPathThenTheFixedPlaces)
{
    // A vault folder as the search sees it: a folder with its key file (one without a key is no vault).
    const auto makeVaultFolder = [](const QString &path) {
        return QDir().mkpath(path) && testsupport::writeFile(path + QStringLiteral("/one"), "wrapped key");
    };
    // Nothing anywhere: no place is known and nothing is asked.
    EXPECT_FALSE(restart().defaultVaultExists());
    EXPECT_TRUE(chooser.requests.isEmpty());

    // The legacy place, then the Documents place, is taken once a vault folder is there.
    ASSERT_TRUE(makeVaultFolder(legacyVault()));
    EXPECT_EQ(restart().defaultVaultPath(), legacyVault());
    settings.remove(kVQDefaultVaultBookmarkKey);
    settings.remove(kVQDefaultVaultPathKey);
    ASSERT_TRUE(makeVaultFolder(documentsVault()));
    EXPECT_EQ(restart().defaultVaultPath(), documentsVault());
    EXPECT_EQ(settings.stringValue(kVQDefaultVaultPathKey), documentsVault());

    // A path that names a missing folder falls through to the fixed places.
    settings.remove(kVQDefaultVaultBookmarkKey);
    settings.setValue(kVQDefaultVaultPathKey, dir.file(QStringLiteral("gone.vvault")));
    EXPECT_EQ(restart().defaultVaultPath(), documentsVault());

    // A bookmark that leads to an existing folder wins over a path that names another one.
    const QString elsewhere = dir.file(QStringLiteral("home/Elsewhere.vvault"));
    ASSERT_TRUE(makeVaultFolder(elsewhere));
    settings.setValue(kVQDefaultVaultBookmarkKey, platform::Bookmark::forPath(elsewhere)->toData());
    settings.setValue(kVQDefaultVaultPathKey, documentsVault());
    EXPECT_EQ(restart().defaultVaultPath(), elsewhere);
    EXPECT_EQ(settings.stringValue(kVQDefaultVaultPathKey), elsewhere);
    EXPECT_TRUE(chooser.requests.isEmpty());
}

TEST_F(VaultManagerTest, UnlockOpensEveryVaultAndAWrongPasswordChangesNothing)
{
    withPrimaryVault();
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    monitoredVolumes = {stick()};
    const auto before = hidingtest::readTree(dir.path());

    VQVaultManager &m = restart();
    EXPECT_EQ(m.defaultVaultPath(), documentsVault());
    EXPECT_FALSE(m.validateDefaultPassword(QStringLiteral("wrong horse")));
    EXPECT_FALSE(m.hasPassword());
    EXPECT_TRUE(m.vaults().isEmpty());
    EXPECT_EQ(hidingtest::readTree(dir.path()), before);

    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    RecordingListener listener;
    m.registerListener(&listener);
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_EQ(m.vaults().size(), 2);
    EXPECT_EQ(m.vaults().at(0), m.defaultVault());
    EXPECT_EQ(m.vaults().at(1)->vaultPath(), stick() + QStringLiteral("/Stick.vvault"));
    EXPECT_NE(m.notesVault(), nullptr);
    EXPECT_NE(m.tagsCollector(), nullptr);
    EXPECT_TRUE(listener.calls.isEmpty()) << "the first scan's vaults are read with the list";

    // A lock forgets the password; the next unlock checks it against the open primary vault and
    // loads nothing twice.
    m.forgetPassword();
    EXPECT_FALSE(m.hasPassword());
    const VQVault::Ptr primary = m.defaultVault();
    EXPECT_FALSE(m.validateDefaultPassword(QStringLiteral("correct horse ")));
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    EXPECT_EQ(m.loadDefaultVault(), 2u);
    EXPECT_EQ(m.loadExternalMountedVaults(), 2u);
    EXPECT_EQ(m.defaultVault(), primary);
    EXPECT_EQ(m.vaults().size(), 2);

    // A vault folder that is already open is not mounted twice.
    EXPECT_FALSE(m.mountVaultAtURL(stick() + QStringLiteral("/Stick.vvault/")));
    m.unregisterListener(&listener);
}

TEST_F(VaultManagerTest, DriveVaultWithAnotherPasswordWaitsForTheRetryAfterTheFirstScan)
{
    withPrimaryVault();
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Other.vvault"), QStringLiteral("other")));
    monitoredVolumes = {stick()};
    VQVaultManager &m = restart();
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    EXPECT_EQ(m.vaults().size(), 1);
    EXPECT_EQ(m.failedExternalVaultsURLs(), QStringList{stick() + QStringLiteral("/Other.vvault")});

    // The retry offers it outside the first scan: without a prompt it stays unmounted.
    m.loadFailedVolumes();
    EXPECT_TRUE(m.failedExternalVaultsURLs().isEmpty());
    EXPECT_EQ(m.vaults().size(), 1);
}

TEST_F(VaultManagerTest, LockWhileLoadingEndsWithNothingLoaded)
{
    withPrimaryVault();
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    monitoredVolumes = {stick()};
    VQVaultManager &m = restart();
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    // The lock arrives while the drives are being mounted (a nested event loop of a prompt or an alert).
    onMonitorStart = [&m] { m.forgetPassword(); };

    EXPECT_FALSE(m.loadAllVaults());
    EXPECT_TRUE(m.vaults().isEmpty());
    EXPECT_EQ(m.defaultVault(), nullptr);
    EXPECT_EQ(VQVault::defaultVault(), nullptr);
    EXPECT_EQ(m.notesVault(), nullptr);
    EXPECT_EQ(m.tagsCollector(), nullptr);
    EXPECT_FALSE(m.hasPassword());
    EXPECT_EQ(m.unhiddenItemsCount(), 0u);

    // The next unlock loads everything again.
    onMonitorStart = {};
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    EXPECT_EQ(m.vaults().size(), 2);
    EXPECT_NE(m.notesVault(), nullptr);
}

TEST_F(VaultManagerTest, PasswordChangeReachesEveryVaultAndTheNotes)
{
    testsupport::LogCapture log;
    withPrimaryVault();
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("Stick.vvault")));
    monitoredVolumes = {stick()};
    VQVaultManager &m = restart();
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_NE(m.notesVault(), nullptr);

    // Odd length and separators: the notes are keyed with the same form at load and at re-key.
    const QString newPassword = QStringLiteral("n/ew//pass/");
    ASSERT_TRUE(m.changePassphraseTo(newPassword));
    EXPECT_TRUE(m.validateDefaultPassword(newPassword));
    EXPECT_FALSE(m.validateDefaultPassword(kPassword));

    const QString stickVault = stick() + QStringLiteral("/Stick.vvault");
    restart();
    for (const QString &path : {documentsVault(), stickVault}) {
        EXPECT_TRUE(opensWith(path, newPassword)) << path.toStdString();
        EXPECT_FALSE(opensWith(path, kPassword)) << path.toStdString();
    }
    EXPECT_TRUE(notesOpenWith(documentsVault(), newPassword));
    EXPECT_FALSE(notesOpenWith(documentsVault(), kPassword));

    // The next unlock opens the notes with the new password.
    ASSERT_TRUE(manager->validateDefaultPassword(newPassword));
    ASSERT_TRUE(manager->loadAllVaults());
    EXPECT_NE(manager->notesVault(), nullptr);

    // Neither password, in any form, reached the log or the settings.
    settings.sync();
    const QByteArray stored = testsupport::readFile(settings.fileName());
    for (const QString &secret : {kPassword, newPassword, VQPathCryptor::encodeString(kPassword),
                                  VQPathCryptor::encodeString(newPassword)}) {
        EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(secret)) << secret.toStdString();
        EXPECT_FALSE(stored.contains(secret.toUtf8())) << secret.toStdString();
    }
}

TEST_F(VaultManagerTest, PrimaryVaultMovedIsFoundAgain)
{
    VQVaultManager &m = withPrimaryVault();
    ASSERT_TRUE(m.loadAllVaults());
    const QString destination = dir.file(QStringLiteral("home/Hidden/Moved.vvault"));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/Hidden"))));

    ASSERT_TRUE(m.moveDefaultVaultToURL(destination));
    EXPECT_EQ(m.defaultVaultPath(), destination);
    EXPECT_EQ(m.defaultVault(), nullptr);
    EXPECT_TRUE(m.vaults().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(documentsVault()));
    // A new folder at the old place is not taken for the vault: the bookmark follows the move.
    ASSERT_TRUE(QDir().mkpath(documentsVault()));

    VQVaultManager &again = restart();
    EXPECT_EQ(again.defaultVaultPath(), destination);
    ASSERT_TRUE(again.validateDefaultPassword(kPassword));
    ASSERT_TRUE(again.loadAllVaults());
    EXPECT_EQ(again.defaultVault()->vaultPath(), destination);

    // A move onto an existing folder fails with an alert and keeps the vault where it is.
    const QString taken = dir.file(QStringLiteral("home/Taken.vvault"));
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/something")));
    EXPECT_FALSE(again.moveDefaultVaultToURL(taken));
    ASSERT_EQ(presenter.shown.size(), 1);
    // A sentence the user can act on, never the internal error.
    const shared::AlertDescription &alert = presenter.shown.constFirst().alert;
    EXPECT_EQ(alert.messageText, QStringLiteral("The vault could not be moved."));
    EXPECT_EQ(
        alert.informativeText,
        QStringLiteral("An item named \"Taken.vvault\" already exists there. Choose another place or name."));
    EXPECT_FALSE(alert.messageText.contains(QStringLiteral("velmo.file")));
    // Into a folder that is gone.
    EXPECT_FALSE(again.moveDefaultVaultToURL(dir.file(QStringLiteral("home/Gone/Moved.vvault"))));
    ASSERT_EQ(presenter.shown.size(), 2);
    EXPECT_TRUE(presenter.shown[1].alert.informativeText.contains(QStringLiteral("no longer exists")))
        << presenter.shown[1].alert.informativeText.toStdString();
    EXPECT_EQ(again.defaultVaultPath(), destination);
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/one")));
    EXPECT_NE(again.defaultVault(), nullptr);
}

TEST_F(VaultManagerTest, VanishedPrimaryVaultFoundElsewhereLocksAndUnloads)
{
    VQVaultManager &m = withPrimaryVault();
    ASSERT_TRUE(m.loadAllVaults());
    // The folder moves behind the program's back to a place the search finds.
    ASSERT_TRUE(QDir().mkpath(platform::paths::parent(legacyVault())));
    ASSERT_TRUE(platform::moveItemAtPath(documentsVault(), legacyVault()));

    EXPECT_FALSE(m.checkVault(m.defaultVault(), true)) << "silent: nothing else happens";
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_FALSE(m.checkVault(m.defaultVault()));
    EXPECT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(lock.calls, QStringList{QStringLiteral("lock")});
    EXPECT_EQ(m.defaultVault(), nullptr);
    EXPECT_FALSE(m.hasPassword());
    EXPECT_EQ(m.defaultVaultPath(), legacyVault());
    EXPECT_EQ(settings.stringValue(kVQDefaultVaultPathKey), legacyVault());
    EXPECT_FALSE(m.loadAllVaults()) << "nothing loads while locked";
    lock.locked = false;
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
}

TEST_F(VaultManagerTest, VanishedPrimaryVaultNotFoundAsksToCreateOrLocate)
{
    // "Locate Vault..." with the chooser cancelled, then again with a vault chosen.
    {
        VQVaultManager &m = withPrimaryVault();
        ASSERT_TRUE(m.loadAllVaults());
        const QString kept = dir.file(QStringLiteral("home/Kept.vvault"));
        ASSERT_TRUE(platform::moveItemAtPath(documentsVault(), kept));
        presenter.answers = {shared::kAlertAlternateReturn, shared::kAlertAlternateReturn};
        chooser.answers = {std::nullopt, kept};
        EXPECT_FALSE(m.checkVault(m.defaultVault()));
        EXPECT_EQ(chooser.requests.size(), 2);
        ASSERT_TRUE(chooser.requests.at(0).accepts);
        EXPECT_TRUE(chooser.requests.at(0).accepts(kept));
        EXPECT_FALSE(chooser.requests.at(0).accepts(stick() + QStringLiteral("/V.vvault")))
            << "the primary vault stays on the start-up volume";
        EXPECT_EQ(m.defaultVaultPath(), kept);
        EXPECT_EQ(presenter.shown.size(), 3); // lost, lost again, location changed
        EXPECT_EQ(lock.calls, QStringList{QStringLiteral("lock")});
        EXPECT_EQ(m.defaultVault(), nullptr);
        EXPECT_EQ(platform::Bookmark::resolve(settings.dataValue(kVQDefaultVaultBookmarkKey)), kept);
        ASSERT_TRUE(platform::moveItemAtPath(kept, documentsVault()));
    }
    // "Create New Vault": locked without notifications and the creation window shown.
    lock.locked = false;
    lock.calls.clear();
    presenter.answers.clear();
    presenter.shown.clear();
    // A creation never replaces a vault: the old one goes first.
    manager.reset();
    VQVault::unloadDefaultVault();
    ASSERT_TRUE(QDir(documentsVault()).removeRecursively());
    VQVaultManager &m = withPrimaryVault();
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_TRUE(QDir(documentsVault()).removeRecursively());
    EXPECT_FALSE(m.checkVault(m.defaultVault()));
    EXPECT_EQ(lock.calls, QStringList{QStringLiteral("silentlyLock")});
    EXPECT_EQ(creationWindows, 1);
    EXPECT_EQ(m.defaultVault(), nullptr);
    EXPECT_TRUE(m.vaults().isEmpty());
}

TEST_F(VaultManagerTest, RoutingPicksTheVaultOfTheFilesVolume)
{
    withPrimaryVault();
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("A.vvault")));
    ASSERT_TRUE(makeDriveVault(stick(), QStringLiteral("B.vvault")));
    const QString empty = dir.file(QStringLiteral("drives/Empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    monitoredVolumes = {stick(), empty};
    VQVaultManager &m = restart();
    const QString onStick = stick() + QStringLiteral("/file.txt");
    EXPECT_EQ(m.vaultForItemAtURL(onStick, nullptr, true), nullptr) << "no monitor before the first unlock";
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_EQ(m.vaults().size(), 3);
    const VQVault::Ptr a = m.vaults().at(1);
    const VQVault::Ptr b = m.vaults().at(2);

    EXPECT_EQ(m.vaultForItemAtURL(dir.file(QStringLiteral("home/x")), b, false), m.defaultVault());
    EXPECT_EQ(m.vaultForItemAtURL(onStick, b, false), b);
    EXPECT_EQ(m.vaultForItemAtURL(onStick, m.defaultVault(), false), a);
    EXPECT_EQ(m.vaultForItemAtURL(empty + QStringLiteral("/f"), nullptr, false), nullptr);
    EXPECT_EQ(monitor->created, 0);

    // Creation asks first (the new-drive alert); declined, nothing is made.
    presenter.answers = {shared::kAlertAlternateReturn};
    EXPECT_EQ(m.vaultForItemAtURL(empty + QStringLiteral("/f"), nullptr, true), nullptr);
    EXPECT_EQ(monitor->created, 0);
    RecordingListener listener;
    m.registerListener(&listener);
    const VQVault::Ptr made = m.vaultForItemAtURL(empty + QStringLiteral("/f"), nullptr, true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(opensWith(made->vaultPath(), kPassword));
    // The new vault enters the list after the routing call has returned.
    EXPECT_EQ(m.vaults().size(), 3);
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return m.vaults().size() == 4; }));
    EXPECT_EQ(listener.calls, QStringList{QStringLiteral("mount Empty.vvault")});
    m.unregisterListener(&listener);
}

TEST_F(VaultManagerTest, VisibleItemCountFollowsItemsHiddenOnWorkers)
{
    VQVaultManager &m = withPrimaryVault();
    ASSERT_TRUE(m.loadAllVaults());
    const VQVault::Ptr vault = m.defaultVault();
    const QString origin = dir.file(QStringLiteral("home/file.txt"));
    ASSERT_TRUE(testsupport::writeFile(origin, "text"));
    const VQItem::Ptr item = vault->addItemWithOriginURL(origin, nullptr, 4, false);
    ASSERT_TRUE(item && item->setupAndSaveToParentContext(true));
    EXPECT_EQ(m.unhiddenItemsCount(), 1u);
    EXPECT_EQ(m.items().size(), 1);

    int announced = 0;
    QObject::connect(&m, &VQVaultManager::unhiddenItemsCountChanged, &m, [&] {
        EXPECT_TRUE(platform::isMainThread());
        ++announced;
    });
    vaulttest::runOnWorker([&] { item->setIsHidden(true); });
    EXPECT_EQ(m.unhiddenItemsCount(), 0u);
    EXPECT_EQ(announced, 1);
    vaulttest::runOnWorker([&] { item->setIsHidden(false); });
    EXPECT_EQ(m.unhiddenItemsCount(), 1u);
    EXPECT_TRUE(m.someUnhiddenItemsLeft());

    ASSERT_TRUE(vault->removeItem(item));
    EXPECT_EQ(m.unhiddenItemsCount(), 0u);
    EXPECT_TRUE(m.items().isEmpty());
    EXPECT_FALSE(m.someUnhiddenItemsLeft());
}

TEST_F(VaultManagerTest, TagsCollectionMountsWithTheFirstTagAndUnmountsWithTheLast)
{
    VQVaultManager &m = withPrimaryVault();
    ASSERT_TRUE(m.loadAllVaults());
    const VQVault::Ptr vault = m.defaultVault();
    QList<VQItem::Ptr> items;
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        const QString origin = dir.file(QStringLiteral("home/") + name);
        ASSERT_TRUE(testsupport::writeFile(origin, "text"));
        items.append(vault->addItemWithOriginURL(origin, nullptr, 4, false));
        ASSERT_TRUE(items.last() && items.last()->setupAndSaveToParentContext(true));
    }
    RecordingListener listener;
    m.registerListener(&listener);

    // New attributes reach the collector after the call that changed them.
    items.at(0)->updateAttributes(VQFileMetaData::addTag(QStringLiteral("Work"), std::nullopt));
    ASSERT_TRUE(vaulttest::pumpUntil([&] { return m.hasTags(); }));
    items.at(1)->updateAttributes(VQFileMetaData::addTag(QStringLiteral("Work"), std::nullopt));
    ASSERT_TRUE(
        vaulttest::pumpUntil([&] { return m.tagsCollector()->tags().value(0)->items().size() == 2; }));
    EXPECT_EQ(listener.calls, QStringList{QStringLiteral("mount tags")});

    ASSERT_TRUE(vault->removeItem(items.at(0)));
    EXPECT_TRUE(m.hasTags());
    ASSERT_TRUE(vault->removeItemsInArray({items.at(1)}));
    EXPECT_FALSE(m.hasTags());
    EXPECT_EQ(listener.calls, (QStringList{QStringLiteral("mount tags"), QStringLiteral("unmount tags")}));
    m.unregisterListener(&listener);
}

TEST_F(VaultManagerTest, TheNotesAreClosedWhileLockedAndTheirUnsavedTextIsKept)
{
    withPrimaryVault();
    VQVaultManager &m = restart();
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_NE(m.notesVault(), nullptr);
    const VQNote::Ptr note = m.notesVault()->addNoteWithTitle(QStringLiteral("Diary"));
    ASSERT_NE(note, nullptr);
    // Typed into the editor, not yet saved.
    auto *body = new QTextDocument;
    body->setPlainText(QStringLiteral("typed"));
    note->setContent(body);
    note->saveIfNeeded();
    note->context()->performAndWait([] {});
    body->setPlainText(QStringLiteral("typed before the lock"));
    ASSERT_TRUE(note->haveUnsavedChanges());
    const std::weak_ptr<EncryptedStore> store = note->context()->store();
    ASSERT_FALSE(store.expired());

    // The lock: the password is forgotten, then the store keyed with it is gone (its key wiped).
    m.forgetPassword();
    m.closeBeforeLock();
    EXPECT_EQ(m.notesVault(), nullptr);
    EXPECT_TRUE(store.expired()) << "the notes store still holds its key while locked";

    // The next unlock opens the notes again, with what was typed.
    ASSERT_TRUE(m.validateDefaultPassword(kPassword));
    ASSERT_TRUE(m.loadAllVaults());
    ASSERT_NE(m.notesVault(), nullptr);
    ASSERT_EQ(m.notesVault()->items().size(), 1);
    const QTextDocument *reopened = m.notesVault()->items().constFirst()->content();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->toPlainText(), QStringLiteral("typed before the lock"));
}

// The notes' key cannot be kept for a change cut short (their index is not where it was): the change is
// refused and changes nothing else. The open notes stay open, and a load under way goes on.
TEST_F(VaultManagerTest, APasswordChangeRefusedForTheNotesKeyLeavesTheNotesAndTheLoadAsTheyWere)
{
    withPrimaryVault();
    for (const bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "while the vaults load" : "with the vaults loaded");
        VQVaultManager &m = restart();
        ASSERT_TRUE(m.validateDefaultPassword(kPassword));
        std::optional<bool> loaded;
        if (stepped) {
            m.loadAllVaultsInSteps({}, [&](bool done) { loaded = done; });
            ASSERT_TRUE(m.isLoadingVaults());
        } else {
            ASSERT_TRUE(m.loadAllVaults());
        }
        VQNotesVault *notes = m.notesVault();
        ASSERT_NE(notes, nullptr);
        const QByteArray index = QFile::encodeName(notes->indexURL());
        const QByteArray away = index + ".away";
        ASSERT_EQ(::rename(index.constData(), away.constData()), 0);

        EXPECT_FALSE(m.changePassphraseTo(QStringLiteral("a new password")));
        EXPECT_EQ(m.notesVault(), notes);
        EXPECT_TRUE(m.hasPassword());
        // Back in place before the load's own steps look at the notes again.
        ASSERT_EQ(::rename(away.constData(), index.constData()), 0);
        if (stepped) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, 30000));
            EXPECT_TRUE(*loaded);
        }
        EXPECT_NE(m.defaultVault(), nullptr);
        EXPECT_EQ(m.notesVault(), notes);
        EXPECT_TRUE(m.validateDefaultPassword(kPassword));
        m.closeNotes();
    }
}

namespace {

// A keychain whose read is done at once and answered through the event loop, as the Secret Service's
// job answers once its reply is in; its write is done in a later turn (the default). `afterRead` and
// `afterWrite` run once the call is made, before its answer.
class AnsweringLaterKeychain : public platform::FakeKeychain
{
public:
    std::function<void()> afterRead;
    std::function<void()> afterWrite;

    void readPasswordLater(const QString &service, const QString &account, QObject *context,
                           ReadAnswer answer) override
    {
        QByteArray data;
        const platform::Error error = readPassword(service, account, &data);
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer), error, data] { answer(error, data); },
            Qt::QueuedConnection);
        if (afterRead)
            std::exchange(afterRead, {})();
    }
    void writePasswordLater(const QString &service, const QString &account, const QByteArray &data,
                            QObject *context, WriteAnswer answer) override
    {
        platform::FakeKeychain::writePasswordLater(service, account, data, context, std::move(answer));
        if (afterWrite)
            std::exchange(afterWrite, {})();
    }
};

} // namespace

// The user turns the backup off while a refresh of it is on its way (its read, or the write of the
// password that follows): the backup stays off, and the refresh does not report it right.
TEST_F(VaultManagerTest, TheBackupTurnedOffWhileARefreshIsOnItsWayStaysOff)
{
    struct Case
    {
        const char *name;
        bool atWrite;
    };
    withPrimaryVault();
    for (const Case &c : {Case{"before the read's answer", false}, Case{"before the write's answer", true}}) {
        SCOPED_TRACE(c.name);
        VQVaultManager &m = restart();
        ASSERT_TRUE(m.validateDefaultPassword(kPassword));
        AnsweringLaterKeychain keychain;
        ASSERT_TRUE(
            keychain
                .writePassword(VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, "an older one")
                .isNull());
        std::optional<bool> turnedOff;
        const auto turnOff = [&] { turnedOff = m.setShouldBackupToKeychain(keychain, false); };
        (c.atWrite ? keychain.afterWrite : keychain.afterRead) = turnOff;
        std::optional<bool> told;
        m.refreshKeychainBackup(keychain, [&](bool right) { told = right; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return told.has_value(); }, 30000));
        ASSERT_TRUE(turnedOff.has_value());
        EXPECT_TRUE(*turnedOff);
        EXPECT_FALSE(*told);
        QCoreApplication::processEvents();
        EXPECT_EQ(keychain.itemCount(), 0);
    }
}
