// A file hidden from a drive without a vault, while the question about the drive's new vault stands
// and a lock closes it: the request waits for the unlock with the program's other held files, the
// question comes again once, and the answer decides (the file hidden into the new drive vault, or the
// user told that it was not hidden). The real controller, vault manager, drive monitor over the mount
// table, intake worker and hide manager; the drive is a tmpfs in a child's private mount namespace.

#include "AppDelegateFixture.h"
#include "ChildMountNamespace.h"
#include "engine/drives/MountTableVolumeSource.h"
#include "engine/drives/VQExternalVaultMonitor.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/intake/VQAddRemoveItemsWorker.h"
#include "platform/timers/Timer.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

using namespace registrytest;
using testsupport::kEscape;

constexpr int kWaitMs = 60000;
const char *const kAnswerVariable = "VELMO_TEST_DRIVE_ANSWER";
const QString kNewDrive = QStringLiteral("A secure vault will be created on drive \"Stick\".");

class HeldDriveOfferChild : public apptest::AppDelegateFixture
{
protected:
    HeldDriveOfferChild()
        : AppDelegateFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        if (::mount("velmo-test", QFile::encodeName(stick()).constData(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "mounting a tmpfs failed: " << std::strerror(errno);
        makeManagers(true, [this](VQVaultManager::Services &s) {
            s.makeMonitor = [this](VQVaultMonitorDelegate *delegate) -> std::unique_ptr<VQVaultMonitor> {
                VQExternalVaultMonitor::Services drive;
                drive.volumes = std::make_shared<engine::MountTableVolumeSource>();
                drive.indexPath = dir.file(QStringLiteral("home/Library/external.dat"));
                return std::make_unique<VQExternalVaultMonitor>(delegate, drive);
            };
        });
        ASSERT_FALSE(HasFailure());
        VQAppDelegate::Services s = baseServices();
        s.hideManager = hideManager.get();
        s.makeMainWindowController = [this] {
            return std::make_unique<VQMainWindowController>(windowServices(hideManager.get()));
        };
        s.terminate = [] {};
        app = std::make_unique<VQAppDelegate>(s);
        app->applicationDidFinishLaunching();
        unlock();
    }

    void TearDown() override
    {
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The intake's pushes come after a moment's wait, on its own queue.
        // It may wait for the main thread, which serves it meanwhile.
        for (QDeadlineTimer deadline(120000);
             VQAddRemoveItemsWorker::hasBackgroundWork() && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        hideManager.reset();
        QCoreApplication::sendPostedEvents();
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    void unlock()
    {
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        // The unlock's load (the notes open on a worker) is over before the test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, 30000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QStringList alertMessages() const
    {
        QStringList messages;
        for (const auto &shown : presenter.shown)
            messages.append(shown.alert.messageText);
        return messages;
    }

    VQVault::Ptr stickVault() const
    {
        for (const VQVault::Ptr &vault : manager->vaults()) {
            if (platform::paths::isSubpath(vault->vaultPath(), stick()))
                return vault;
        }
        return nullptr;
    }

    // Made before and let go before the vault manager, whose news it carries to the main thread.
    std::unique_ptr<VQHideManager> hideManager =
        std::make_unique<VQHideManager>([] { return std::make_unique<platform::ManualTimer>(); });
    std::unique_ptr<VQAppDelegate> app;
};

} // namespace

TEST(HeldDriveOfferTest, AHideWhoseDriveQuestionALockClosedIsDoneOrToldAfterTheUnlock)
{
    for (const char *answer : {"accept", "decline"}) {
        SCOPED_TRACE(answer);
        QProcessEnvironment variables;
        variables.insert(QString::fromLatin1(kAnswerVariable), QString::fromLatin1(answer));
        testsupport::expectTestPassesInOwnMountNamespace(
            QStringLiteral("HeldDriveOfferChild.DISABLED_LockWhileTheNewDriveQuestionStands"), variables,
            "a tmpfs");
        if (::testing::Test::IsSkipped())
            return;
    }
}

TEST_F(HeldDriveOfferChild, DISABLED_LockWhileTheNewDriveQuestionStands)
{
    if (IsSkipped())
        return;
    const bool accept = qgetenv(kAnswerVariable) == "accept";
    // Two files of the drive in one request: the question is about the drive, asked once.
    const QString file = stick() + QStringLiteral("/diary");
    const QString other = stick() + QStringLiteral("/letter");
    ASSERT_TRUE(testsupport::writeFile(file, "dear diary"));
    ASSERT_TRUE(testsupport::writeFile(other, "dear sir"));
    const QStringList files{file, other};
    ASSERT_FALSE(stickVault());

    // The question about the drive's vault is up when a lock trigger comes: it closes the question
    // unanswered (the safe answer). After the unlock it is answered.
    bool lockedWhileAsked = false;
    presenter.whileShown = [&] {
        if (presenter.shown.size() == 1) {
            app->lockApplication();
            lockedWhileAsked = lockManager->isLocked();
        }
    };
    presenter.answers = {kEscape, accept ? shared::kAlertDefaultReturn : kEscape};
    app->hideFilesAfterUnlock(files);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(alertMessages(), QStringList{kNewDrive});
    ASSERT_TRUE(lockedWhileAsked);
    ASSERT_TRUE(lockManager->isLocked());
    // Nothing made, nothing moved: the file waits for the unlock with the other held files.
    EXPECT_FALSE(stickVault());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(other));
    ASSERT_EQ(app->filesToHideOnUnlock(), files) << "the lock dropped the request";

    unlock();
    EXPECT_TRUE(app->filesToHideOnUnlock().isEmpty());
    if (accept) {
        // Asked once more, and only once; the files go into the new drive vault.
        EXPECT_EQ(alertMessages(), (QStringList{kNewDrive, kNewDrive}));
        // The new vault joins the manager's list a turn after the routing that made it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(stickVault()); }, kWaitMs));
        const VQVault::Ptr made = stickVault();
        EXPECT_EQ(made->vaultPath(), stick() + QStringLiteral("/Stick.vvault"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<VQItem::Ptr> items = made->items();
                return items.size() == 2 && std::all_of(items.begin(), items.end(),
                                                        [](const auto &item) { return item->isHidden(); });
            },
            kWaitMs))
            << "the files were not hidden into the new drive vault";
        QStringList origins;
        for (const VQItem::Ptr &item : made->items())
            origins.append(item->originPath());
        EXPECT_EQ(origins, files);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(QFile::exists(other));
    } else {
        // Declined: no vault, the file where it was, and the user told that it was not hidden.
        EXPECT_EQ(alertMessages(),
                  (QStringList{kNewDrive, kNewDrive, QStringLiteral("\"diary\" cannot be hidden."),
                               QStringLiteral("\"letter\" cannot be hidden.")}));
        for (qsizetype i = 2; i < presenter.shown.size(); ++i)
            EXPECT_TRUE(presenter.shown.at(i).alert.informativeText.startsWith(
                QStringLiteral("No secure vault was created on its drive")));
        EXPECT_FALSE(stickVault());
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(QFile::exists(other));
        EXPECT_FALSE(QFile::exists(stick() + QStringLiteral("/Stick.vvault")));
    }
    EXPECT_FALSE(lockManager->isLocked());
}
