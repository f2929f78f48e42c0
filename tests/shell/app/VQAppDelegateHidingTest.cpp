#include "AppDelegateFixture.h"
#include "FileHolderProcess.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "mainwindow/VQMainWindowController.h"
#include "platform/Paths.h"
#include "platform/timers/Timer.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"
#include "shell/app/VQAppDelegate.h"

#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace registrytest;
using testsupport::kEscape;

constexpr int kWaitMs = 30000;
constexpr int kHideAnyway = shared::kAlertDefaultReturn;
constexpr int kCancel = shared::kAlertAlternateReturn;
const QString kInUseAction = QString::fromUtf8(u8"Hide – File in Use");

// The application controller, unlocked over a real primary vault, as the delegate of a real hide
// manager. Free space is scripted per path; desktop entries come from a temporary folder, where
// "Shell Editor" opens plain text by default and two entries start the shell.
class AppDelegateHidingTest : public apptest::AppDelegateFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        writeDesktopEntries();

        makeManagers(true);
        ASSERT_FALSE(HasFailure());

        VQAppDelegate::Services s = baseServices();
        s.tracker = &tracker;
        s.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        s.makeMainWindowController = [this] {
            return std::make_unique<VQMainWindowController>(windowServices(&hideManager));
        };
        s.terminate = [] {};
        s.hideManager = &hideManager;
        s.freeSpaceForPath = [this](const QString &path) -> std::optional<quint64> {
            spaceAsked.append(path);
            return freeSpace;
        };
        DesktopApplications::Folders folders;
        folders.configDirs = {dir.file(QStringLiteral("xdg/config"))};
        folders.dataDirs = {dir.file(QStringLiteral("xdg/data"))};
        folders.binDirs = {QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
        s.desktopApplications = std::make_shared<DesktopApplications>(folders);
        s.activateApplication = [this] { ++activations; };
        app = std::make_unique<VQAppDelegate>(s);
        app->applicationDidFinishLaunching();
        ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
        // The unlock's load (the notes open on a worker) is over before the test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, 30000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(manager->defaultVault());
    }

    void TearDown() override
    {
        holder.stop();
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    using DesktopApplications = platform::DesktopApplications;

    void writeDesktopEntries()
    {
        const auto entry = [&](const char *name, const QByteArray &body) {
            ASSERT_TRUE(testsupport::writeFile(
                dir.file(QStringLiteral("xdg/data/applications/") + QLatin1String(name)),
                "[Desktop Entry]\nType=Application\n" + body + "\n"));
        };
        entry("a-terminal.desktop", "Name=Terminal\nExec=sh -l");
        entry("shell-editor.desktop", "Name=Shell Editor\nExec=/bin/sh %F");
        ASSERT_TRUE(testsupport::writeFile(dir.file(QStringLiteral("xdg/config/mimeapps.list")),
                                           "[Default Applications]\ntext/plain=shell-editor.desktop\n"));
    }

    // A visible item of the primary vault for a new file in "files".
    VQItem::Ptr addItem(const QString &name, quint64 size = 5)
    {
        const QString origin = dir.file(QStringLiteral("files/") + name);
        EXPECT_TRUE(testsupport::writeFile(origin, testsupport::pattern(qint64(size))));
        VQItem::Ptr item = manager->defaultVault()->addItemWithOriginURL(origin, nullptr, size, false);
        EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
        return item;
    }

    // Starts a process holding the files open; the next batch sees it.
    void holdOpen(const QStringList &paths)
    {
        const QString started = holder.start(paths);
        ASSERT_TRUE(started.isEmpty()) << qPrintable(started);
        QCoreApplication::processEvents();
    }

    QStringList alertMessages() const
    {
        QStringList messages;
        for (const auto &shown : presenter.shown)
            messages.append(shown.alert.messageText);
        return messages;
    }
    QStringList inUseLabels() const
    {
        QStringList labels;
        for (const QVariantMap &event : events) {
            if (event.value(QStringLiteral("ea")) == kInUseAction) {
                EXPECT_EQ(event.value(QStringLiteral("ec")), QStringLiteral("Alert"));
                EXPECT_EQ(event.value(QStringLiteral("ev")), 1);
                labels.append(event.value(QStringLiteral("el")).toString());
            }
        }
        return labels;
    }
    bool dontAskAgain() const { return settings.boolValue(kVQDontShowItemMayBeUsedAlert); }
    bool allowHide(const VQItem::Ptr &item, bool *cancel)
    {
        *cancel = false;
        return app->allowItemHide(&hideManager, item.get(), cancel);
    }

    QXAnalyticsTracker tracker{settings};
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    std::unique_ptr<VQAppDelegate> app;
    std::optional<quint64> freeSpace;
    QStringList spaceAsked;
    int activations = 0;
    testsupport::FileHolderProcess holder;
};

// Counts the refusals that the control which asked hears.
class RefusalListener : public QObject
{
    Q_OBJECT
public:
    int refusals = 0;
    Q_INVOKABLE void processingRefused() { ++refusals; }
};

} // namespace

TEST_F(AppDelegateHidingTest, TheFreeSpaceOfTheVaultsVolumeDecidesWhetherAnItemFits)
{
    struct Case
    {
        const char *name;
        std::optional<quint64> free;
        bool allowed;
    };
    const Case cases[] = {
        {"larger than the free space", 4999, false},
        {"exactly the free space", 5000, true},
        {"a volume that reports no free bytes", 0, true},
        {"a volume that cannot be asked", std::nullopt, true},
    };
    const VQItem::Ptr big = addItem(QStringLiteral("big.iso"), 5000);
    const VQItem::Ptr small = addItem(QStringLiteral("small.iso"), 10);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        spaceAsked.clear();
        activations = 0;
        freeSpace = c.free;
        bool cancel = true;
        EXPECT_EQ(allowHide(big, &cancel), c.allowed);
        EXPECT_FALSE(cancel); // the rest of the batch goes on
        EXPECT_EQ(spaceAsked, QStringList{manager->defaultVault()->vaultDataURL()});
        EXPECT_EQ(alertMessages(), c.allowed
                                       ? QStringList()
                                       : QStringList{QStringLiteral(
                                             "Velmo requires more free disk space to hide selected items.")});
        EXPECT_EQ(activations, c.allowed ? 0 : 1);
        // The next item is checked on its own.
        EXPECT_TRUE(allowHide(small, &cancel));
    }
}

TEST_F(AppDelegateHidingTest, AFileHeldOpenIsHiddenOnlyWhenTheUserSaysSo)
{
    const VQItem::Ptr report = addItem(QStringLiteral("report.txt"));
    const VQItem::Ptr readme = addItem(QStringLiteral("README"));
    const VQItem::Ptr data = addItem(QStringLiteral("data.velmotest"));
    const VQItem::Ptr quiet = addItem(QStringLiteral("quiet.txt")); // held by nobody
    holdOpen({report->originPath(), readme->originPath(), data->originPath()});

    struct Case
    {
        const char *name;
        int answer;
        bool checkbox;
        bool allowed;
        const char *label;
    };
    const Case cases[] = {
        {"Cancel", kCancel, false, false, "Cancel"},
        {"Escape", kEscape, true, false, "Cancel"}, // the checkbox counts only with "Hide Anyway"
        {"Hide Anyway", kHideAnyway, false, true, "Hide Anyway"},
    };
    bool cancel = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        presenter.answers = {c.answer};
        presenter.suppress = c.checkbox;
        activations = 0;
        events.clear();
        EXPECT_EQ(allowHide(report, &cancel), c.allowed);
        EXPECT_FALSE(cancel);
        ASSERT_EQ(presenter.shown.size(), 1);
        const shared::AlertDescription &alert = presenter.shown[0].alert;
        // Named by the default application of plain text, whose program the holder runs.
        EXPECT_EQ(alert.messageText,
                  QStringLiteral("\"report.txt\" may be in use by the Shell Editor application."));
        EXPECT_EQ(alert.defaultButton, QStringLiteral("Hide Anyway"));
        EXPECT_EQ(alert.alternateButton, QStringLiteral("Cancel"));
        EXPECT_TRUE(alert.showsSuppressionButton);
        EXPECT_EQ(activations, 1);
        EXPECT_EQ(inUseLabels(), QStringList{QString::fromUtf8(c.label)});
        EXPECT_FALSE(dontAskAgain());
    }

    // Not asked: a file without an extension, a file nobody holds.
    presenter.shown.clear();
    EXPECT_TRUE(allowHide(readme, &cancel));
    EXPECT_TRUE(allowHide(quiet, &cancel));
    EXPECT_TRUE(presenter.shown.isEmpty());

    // Another type: the program is named by its first desktop entry.
    presenter.answers = {kCancel};
    EXPECT_FALSE(allowHide(data, &cancel));
    EXPECT_EQ(alertMessages(),
              QStringList{QStringLiteral("\"data.velmotest\" may be in use by the Terminal application.")});

    // "Hide Anyway" with the checkbox: hidden, and never asked again.
    presenter.shown.clear();
    events.clear();
    presenter.answers = {kHideAnyway};
    presenter.suppress = true;
    EXPECT_TRUE(allowHide(report, &cancel));
    EXPECT_EQ(inUseLabels(), QStringList{QString::fromUtf8(u8"Hide Anyway – Don’t Ask Again")});
    EXPECT_TRUE(dontAskAgain());
    presenter.answers = {kCancel};
    EXPECT_TRUE(allowHide(report, &cancel));
    EXPECT_TRUE(allowHide(data, &cancel));
    EXPECT_EQ(presenter.shown.size(), 1);
}

TEST_F(AppDelegateHidingTest, AVaultLockedAwayDuringTheQuestionRefusesTheHide)
{
    const VQItem::Ptr report = addItem(QStringLiteral("report.txt"));
    holdOpen({report->originPath()});
    // The user answers "Hide Anyway" after the vault was unloaded behind the question.
    struct UnloadingPresenter : shared::AlertPresenter
    {
        shared::AlertResponse run(const shared::AlertDescription &) override
        {
            vault->unload();
            return {shared::kAlertDefaultReturn, true};
        }
        VQVault::Ptr vault;
    } unloading;
    unloading.vault = manager->defaultVault();
    VQAlertManager::Services alerts;
    alerts.presenter = &unloading;
    alerts.trackEvent = [this](const QVariantMap &event) { events.append(event); };
    const VQAlertManager::Services previous = VQAlertManager::setServices(alerts);
    bool cancel = false;
    const bool allowed = allowHide(report, &cancel);
    VQAlertManager::setServices(previous);
    EXPECT_FALSE(allowed);
    EXPECT_FALSE(dontAskAgain());
    EXPECT_EQ(inUseLabels(), QStringList{QStringLiteral("Cancel")});
}

// A hide or unhide goes on after a lock: what it asks or reports then is not shown over the gate, where
// it would take the password typed there. The question takes its safe answer; the report waits for
// the unlock.
TEST_F(AppDelegateHidingTest, AfterALockTheHidesQuestionsAndReportsWaitBehindTheGate)
{
    const VQItem::Ptr report = addItem(QStringLiteral("report.txt"));
    const VQItem::Ptr big = addItem(QStringLiteral("big.txt"), 5000);
    holdOpen({report->originPath()});
    lockManager->setLocked(true);
    ASSERT_TRUE(manager->defaultVault() && manager->defaultVault()->isLoaded());
    presenter.shown.clear();
    presenter.answers = {kHideAnyway};

    bool cancel = false;
    EXPECT_FALSE(allowHide(report, &cancel)); // "Cancel", answered for nobody
    freeSpace = 100;
    EXPECT_FALSE(app->allowItemUnhide(&hideManager, big.get(), &cancel));
    EXPECT_TRUE(presenter.shown.isEmpty()) << alertMessages().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(dontAskAgain());

    ASSERT_TRUE(lockManager->unlockWithPassword(kPassword));
    // The unlock's load (the notes open on a worker) is over before the test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->isLoadingVaults(); }, 30000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Not enough free disk space.")});
}

TEST_F(AppDelegateHidingTest, UnhidingChecksTheRoomWhereTheItemComesBack)
{
    const VQItem::Ptr big = addItem(QStringLiteral("big.txt"), 5000);
    holdOpen({big->originPath()}); // an unhide asks nothing about programs
    struct Case
    {
        const char *name;
        std::optional<quint64> free;
        bool allowed;
    };
    const Case cases[] = {
        {"no room", 100, false},
        {"room", 5000, true},
        {"no free bytes reported", 0, true},
        {"the folder cannot be asked", std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.shown.clear();
        spaceAsked.clear();
        freeSpace = c.free;
        bool cancel = true;
        EXPECT_EQ(app->allowItemUnhide(&hideManager, big.get(), &cancel), c.allowed);
        EXPECT_TRUE(cancel); // written only to end the batch
        EXPECT_EQ(spaceAsked, QStringList{dir.file(QStringLiteral("files"))});
        EXPECT_EQ(alertMessages(),
                  c.allowed ? QStringList() : QStringList{QStringLiteral("Not enough free disk space.")});
        EXPECT_EQ(activations, 0); // nothing is brought forward for it
    }
}

TEST_F(AppDelegateHidingTest, ADeletedVaultEndsTheWholeBatch)
{
    const VQItem::Ptr a = addItem(QStringLiteral("a.txt"));
    const VQItem::Ptr b = addItem(QStringLiteral("b.txt"));
    ASSERT_EQ(hideManager.delegate(), app.get());
    ASSERT_TRUE(QDir(documentsVault()).removeRecursively());

    // The user answers the vault manager's question with "Create New Vault".
    RefusalListener sender;
    bool completed = false;
    hideManager.hideItems(
        {a, b}, {}, [&] { completed = true; }, &sender);
    EXPECT_TRUE(QTest::qWaitFor([&] { return completed; }, kWaitMs));
    EXPECT_EQ(alertMessages(), QStringList{QStringLiteral("Secure vault has been moved or deleted.")});
    // The batch ended at its first item: the second was never offered.
    EXPECT_EQ(sender.refusals, 1);
    EXPECT_TRUE(spaceAsked.isEmpty());
    EXPECT_FALSE(a->isHidden());
    EXPECT_FALSE(b->isHidden());

    bool cancel = false;
    EXPECT_FALSE(app->allowItemUnhide(&hideManager, b.get(), &cancel));
    EXPECT_TRUE(cancel);
}

TEST_F(AppDelegateHidingTest, HidesAndUnhidesThroughTheManagerWithNothingToAsk)
{
    const VQItem::Ptr item = addItem(QStringLiteral("letter.txt"), 100);
    ASSERT_EQ(hideManager.delegate(), app.get());
    freeSpace = 1000000;
    const qsizetype eventsBefore = events.size();
    for (const bool hide : {true, false}) {
        bool completed = false;
        if (hide)
            hideManager.hideItems({item}, {}, [&] { completed = true; });
        else
            hideManager.unhideItems({item}, {}, [&] { completed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return completed; }, kWaitMs));
        EXPECT_EQ(item->isHidden(), hide);
    }
    // Starting, finishing and the rest were heard without a word to the user.
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(events.size(), eventsBefore);
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(testsupport::readFile(item->originPath()), testsupport::pattern(100));
}

#include "VQAppDelegateHidingTest.moc"
