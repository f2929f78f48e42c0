// The first-run window over a real lock manager and a real vault manager in a temporary home, with a
// scripted save panel, scripted alerts and a keychain in memory; windows offscreen. The failures of a
// creation are real: read-only and full volumes mounted in a child process with a mount namespace of
// its own.

#include "shell/tutorial/WBTutorialWindowController.h"

#include "ChildMountNamespace.h"
#include "ColourContrast.h"
#include "FileSystemTrace.h"
#include "FsTestHelpers.h"
#include "VaultManagerTestSupport.h"
#include "WidgetTestSupport.h"
#include "engine/lock/VQPasswordLockManager.h"
#include "platform/keychain/FakeKeychain.h"
#include "shared/SaveLocationChooser.h"
#include "shared/VQPreferences.h"
#include "shell/tutorial/WBSmartMovableView.h"
#include "shell/tutorial/WBTutorialPages.h"
#include "shell/tutorial/WBTutorialWindow.h"
#include "vault/cryptors/VQKeysMaster.h"
#include "widgets/fields/VQPasswordTextField.h"
#include "widgets/spinners/VQSpinnerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace registrytest;

namespace {

constexpr int kWaitMs = 30000;
const QString kTyped = QStringLiteral("Tr0ub4dor&3");

struct ScriptedSaveChooser : shared::SaveLocationChooser
{
    std::optional<QString> chooseSaveLocation(const Request &request) override
    {
        requests.append(request);
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QList<std::optional<QString>> answers;
    QList<Request> requests;
};

class TutorialTest : public VaultManagerFixture
{
protected:
    // The home lies on the build's disk: no vault is ever made in /tmp.
    TutorialTest()
        : VaultManagerFixture(testsupport::PlacedTempDir::OnDisk)
    {}

    void TearDown() override
    {
        tutorial.reset();
        manager.reset();
        lockManager.reset();
        VaultManagerFixture::TearDown();
    }

    // A vault manager without a primary vault, whose lock state is the real lock manager.
    void makeManager()
    {
        VQVaultManager::Services s = services();
        s.lockControl = [this] { return static_cast<VQLockControl *>(lockManager.get()); };
        // The volume of a place is asked for while the place is judged.
        s.volumePathForPath = [this, volumeOf = s.volumePathForPath](const QString &path) {
            if (onVolumeAsked)
                onVolumeAsked(path);
            return volumeOf(path);
        };
        manager.reset();
        VQVault::unloadDefaultVault();
        manager = std::make_unique<VQVaultManager>(s);
        lockManager = std::make_unique<VQPasswordLockManager>(
            *manager, preferences, [] { return std::make_unique<platform::ManualTimer>(); },
            [] { return true; }, [](const QVariantMap &) {});
    }

    enum Mode { Normal, TutorialOnly, CreateVaultOnly };

    // Made and shown as the application does for each mode.
    WBTutorialWindowController &show(Mode mode = Normal)
    {
        if (!manager)
            makeManager();
        WBTutorialWindowController::Services s;
        s.lockManager = lockManager.get();
        s.settings = &settings;
        s.addStatusBarIconIfEnabled = [this] { ++statusIconRequests; };
        s.vaultManager = manager.get();
        s.keychain = &keychain;
        s.saveChooser = &savePanel;
        s.documentsFolder = documentsFolder;
        s.homeFolder = dir.file(QStringLiteral("home"));
        s.timers = [] { return std::make_unique<platform::ManualTimer>(); };
        tutorial = std::make_unique<WBTutorialWindowController>(s);
        tutorial->window();
        if (mode == CreateVaultOnly) {
            tutorial->movePagerToLastStep();
            tutorial->setIsInCreateVaultOnlyMode(true);
        }
        tutorial->setIsInTutorialOnlyMode(mode == TutorialOnly);
        tutorial->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tutorial->window(), kWaitMs));
        tutorial->finishAnimations();
        return *tutorial;
    }

    // Goes through the pages with their own button to the password page.
    void continueToPasswordPage()
    {
        WBTutorialPages *pages = tutorial->tutorialView();
        while (pages->currentPage() < WBTutorialWindowController::kSetupPage) {
            const int before = pages->currentPage();
            QTest::mouseClick(pages->continueButton(), Qt::LeftButton);
            ASSERT_EQ(pages->currentPage(), before + 1);
        }
        tutorial->finishAnimations();
    }

    void type(QLineEdit *field, const QString &text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }

    void fillIn(const QString &password, const QString &verify, const QString &hint = {})
    {
        type(tutorial->setupPasswordTextField(), password);
        type(tutorial->verifyPasswordTextField(), verify);
        type(tutorial->hintTextField(), hint);
    }

    bool setupPageIsIn() const
    {
        QWidget *setup = tutorial->setupView();
        const auto *window = static_cast<WBTutorialWindow *>(tutorial->window());
        return setup->isVisible() && setup->pos() == QPoint(0, window->setupViewY());
    }

    QString documentsVault() const { return VaultManagerFixture::documentsVault(); }

    bool keychainHolds(const QString &password)
    {
        QByteArray data;
        return keychain.readPassword(VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount, &data)
                   .isNull() &&
               data == password.toUtf8();
    }

    VQPreferences preferences{settings};
    std::unique_ptr<VQPasswordLockManager> lockManager;
    std::unique_ptr<WBTutorialWindowController> tutorial;
    platform::FakeKeychain keychain;
    ScriptedSaveChooser savePanel;
    // The user's documents folder as the desktop names it (made by the fixture).
    QString documentsFolder = dir.file(QStringLiteral("home/Documents"));
    int statusIconRequests = 0;
    // Told of each place whose volume is asked for.
    std::function<void(const QString &)> onVolumeAsked;

    // Another local user who can write a folder above the chosen one swaps it for a link to `target`
    // while the first run judges it: the vault is made in the folder that was judged and recorded
    // where that folder now lies. Nothing in `target` is made, replaced or removed: what stands there
    // under the vault's name stays as it is.
    void expectTheVaultOnlyInTheJudgedFolder(const QString &target)
    {
        const QString keep = target + QStringLiteral("/MyVault.vvault/keep");
        ASSERT_TRUE(testsupport::writeFile(keep, "keep"));
        const QString chosen = dir.file(QStringLiteral("home/Chosen"));
        const QString judged = dir.file(QStringLiteral("home/Judged"));
        ASSERT_TRUE(QDir().mkpath(chosen));
        const QString chosenReal = QFileInfo(chosen).canonicalFilePath();
        bool swapped = false;
        onVolumeAsked = [&](const QString &path) {
            if (!swapped && path == chosenReal)
                swapped = QDir().rename(chosen, judged) && QFile::link(target, chosen);
        };
        show();
        continueToPasswordPage();
        fillIn(kTyped, kTyped);
        savePanel.answers = {chosen + QStringLiteral("/MyVault.vvault")};
        QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);
        onVolumeAsked = {};

        EXPECT_TRUE(swapped);
        const auto entries = [](const QString &folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        EXPECT_EQ(entries(target), QStringList{QStringLiteral("MyVault.vvault")});
        EXPECT_EQ(entries(platform::paths::parent(keep)), QStringList{QStringLiteral("keep")})
            << "the creation reached the link's target";
        EXPECT_EQ(testsupport::readFile(keep), QByteArray("keep"));
        EXPECT_TRUE(presenter.shown.isEmpty());
        const QString made = QFileInfo(judged).canonicalFilePath() + QStringLiteral("/MyVault.vvault");
        EXPECT_EQ(manager->defaultVaultPath(), made);
        EXPECT_EQ(platform::Settings(settings.fileName()).stringValue(kVQDefaultVaultPathKey), made);
        EXPECT_TRUE(opensWith(made, kTyped));
        EXPECT_FALSE(lockManager->isLocked());
    }
};

} // namespace

TEST_F(TutorialTest, FromTheFirstPageToAnUnlockedVault)
{
    show();
    EXPECT_EQ(tutorial->bridge()->numberOfSteps(), 6);
    EXPECT_EQ(tutorial->currentPage(), 0);
    EXPECT_FALSE(tutorial->setupView()->isVisible());
    EXPECT_FALSE(tutorial->createVaultButton()->isVisible());

    continueToPasswordPage();
    EXPECT_EQ(tutorial->currentPage(), 5);
    EXPECT_TRUE(setupPageIsIn());
    EXPECT_TRUE(tutorial->createVaultButton()->isVisible());
    EXPECT_TRUE(tutorial->setupPasswordTextField()->hasFocus());

    fillIn(kTyped, kTyped, QStringLiteral("the horse"));
    EXPECT_TRUE(tutorial->strengthTextField()->isVisible());
    EXPECT_EQ(tutorial->strengthTextField()->text(), QStringLiteral("Strong"));
    tutorial->backupInKeychain()->setChecked(true);
    savePanel.answers = {documentsVault()};
    QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);

    // The panel as the user sees it.
    ASSERT_EQ(savePanel.requests.size(), 1);
    const shared::SaveLocationChooser::Request &request = savePanel.requests.constFirst();
    EXPECT_EQ(request.message, QStringLiteral("Please choose a location for your secure vault.\nA hard to "
                                              "reach place on your drive is recommended."));
    EXPECT_EQ(request.nameFieldLabel, QStringLiteral("Name:"));
    EXPECT_EQ(request.proposedName, QStringLiteral("MyVault"));
    EXPECT_EQ(request.prompt, QStringLiteral("Save Vault"));
    EXPECT_EQ(request.extension, QStringLiteral("vvault"));
    EXPECT_EQ(request.startFolder, dir.file(QStringLiteral("home/Documents")));
    EXPECT_EQ(request.window, tutorial->window());
    ASSERT_TRUE(request.refusal);
    EXPECT_EQ(request.refusal(dir.file(QStringLiteral("home/Documents/Other.vvault"))), QString());
    EXPECT_EQ(request.refusal(stick() + QStringLiteral("/MyVault.vvault")),
              QStringLiteral("Primary vault can only be created on your local disk."));

    // The vault, its password, the hint, the backup, the unlock and the dial's last turn.
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(tutorial->didCreateVault());
    EXPECT_EQ(manager->defaultVaultPath(), documentsVault());
    EXPECT_TRUE(opensWith(documentsVault(), kTyped));
    EXPECT_FALSE(opensWith(documentsVault(), kTyped + QLatin1Char('x')));
    EXPECT_EQ(settings.stringValue(VQPasswordHintKey), QStringLiteral("the horse"));
    EXPECT_TRUE(keychainHolds(kTyped));
    EXPECT_TRUE(settings.boolValue(kVQPrefsBackupToKeychain));
    EXPECT_EQ(statusIconRequests, 1);
    EXPECT_FALSE(lockManager->isLocked());
    VQSpinnerView *dial = tutorial->spinnerView();
    EXPECT_TRUE(dial->isTurning());
    // The typed keys leave the dial within a turn of zero; the last turn goes 4.46 pi below that.
    EXPECT_LE(dial->targetAngle(), 2 * M_PI - VQSpinnerView::kFinalTurnAngle + 1e-9);
    EXPECT_FALSE(tutorial->window()->isVisible());
}

// What the first run stores beside the vault (the hint, the keychain answer) is on the disk before the
// unlock lets the user rely on it: the settings file and its folder are flushed holding it.
TEST_F(TutorialTest, TheFirstRunsSettingsAreOnTheDiskBeforeTheUnlock)
{
    show();
    continueToPasswordPage();
    fillIn(kTyped, kTyped, QStringLiteral("the horse"));
    tutorial->backupInKeychain()->setChecked(true);
    savePanel.answers = {documentsVault()};
    const QString file = settings.fileName();
    testsupport::FileSystemTrace trace;
    trace.setAnnotate([&](const QString &) {
        const QSettings onDisk(file, QSettings::IniFormat);
        const bool stored =
            onDisk.value(QString(VQPasswordHintKey)).toString() == QStringLiteral("the horse") &&
            onDisk.value(QString(kVQPrefsBackupToKeychain)).toBool();
        return stored ? QStringLiteral(" (stored)") : QString();
    });
    QObject::connect(lockManager.get(), &VQPasswordLockManager::willUnlock,
                     [&] { trace.mark(QStringLiteral("unlock")); });
    QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);

    ASSERT_TRUE(tutorial->didCreateVault());
    ASSERT_FALSE(lockManager->isLocked());
    const QString real = QFileInfo(file).canonicalFilePath();
    const QStringList lines = trace.lines();
    const qsizetype unlock = lines.indexOf(QStringLiteral("unlock"));
    ASSERT_GE(unlock, 0);
    const QStringList before = lines.mid(0, unlock);
    EXPECT_TRUE(before.contains(QStringLiteral("flush %1 (stored)").arg(real)))
        << before.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(before.contains(QStringLiteral("flush %1 (stored)").arg(platform::paths::parent(real))))
        << before.join(QLatin1Char('\n')).toStdString();
}

// A vault that stands where the new one is wanted is never replaced: the panel refuses the place and
// says that the vault can be opened, and a creation there fails with that reason.
TEST_F(TutorialTest, AnExistingVaultIsNeverReplaced)
{
    const QString old = QStringLiteral("the old password");
    // Another vault than the one the program looks for first, so that no primary vault is found.
    const QString oldVault = dir.file(QStringLiteral("home/Documents/Old.vvault"));
    {
        VQVault::Ptr vault = VQVault::createVaultAtURL(oldVault, old, nullptr);
        ASSERT_TRUE(vault);
        VQItem::Ptr item = vault->addItemWithOriginURL(dir.file(QStringLiteral("home/a")), nullptr, 1, false);
        ASSERT_TRUE(item->setupAndSaveToParentContext(true));
        vault->unload();
    }
    ASSERT_TRUE(testsupport::writeFile(oldVault + QStringLiteral("/Radezuza/hidden"), "x"));
    show();
    continueToPasswordPage();
    fillIn(kTyped, kTyped);
    // The panel as a user drives it would refuse the place; a panel that hands it over anyway
    // meets the vault layer's own refusal.
    savePanel.answers = {oldVault};
    QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);
    ASSERT_EQ(savePanel.requests.size(), 1);
    const QString refusal = savePanel.requests.constFirst().refusal(oldVault);
    EXPECT_TRUE(refusal.contains(QStringLiteral("holds a vault already"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("Open that vault instead"))) << refusal.toStdString();
    EXPECT_EQ(savePanel.requests.constFirst().refusal(dir.file(QStringLiteral("home/Documents/New.vvault"))),
              QString());

    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(
        presenter.shown.constFirst().alert.informativeText.contains(QStringLiteral("holds a vault already")));
    EXPECT_FALSE(manager->defaultVaultExists());
    EXPECT_TRUE(tutorial->window()->isVisible());
    EXPECT_FALSE(opensWith(oldVault, kTyped));
    VQVault::Ptr again = VQVault::vaultAtURL(oldVault);
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->openWithPassword(old, nullptr));
    EXPECT_EQ(again->items().size(), 1);
    EXPECT_EQ(testsupport::readFile(oldVault + QStringLiteral("/Radezuza/hidden")), QByteArray("x"));
    again->unload();
}

// The vault is made only where a move of it could take it: never where the boot empties it, on
// another volume or in another user's folder. The panel refuses such a place with the move's own
// sentence, and a place handed over anyway gets no vault.
TEST_F(TutorialTest, TheVaultIsMadeOnlyWhereAMoveCouldTakeIt)
{
    const QString volatileSentence =
        QStringLiteral("The vault cannot be kept in a folder that is emptied at start-up or held in memory. "
                       "Please choose a folder on your disk.");
    QTemporaryDir inTmp(QStringLiteral("/tmp/velmo-test-XXXXXX"));
    ASSERT_TRUE(inTmp.isValid());
    const QString foreign = dir.file(QStringLiteral("home/Foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    const bool canGiveAway = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    const QString inTmpVault = inTmp.path() + QStringLiteral("/MyVault.vvault");
    show();
    continueToPasswordPage();
    fillIn(kTyped, kTyped);
    savePanel.answers = {inTmpVault};
    QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);
    ASSERT_EQ(savePanel.requests.size(), 1);
    const auto refusal = savePanel.requests.constFirst().refusal;

    const struct
    {
        QString path;
        QString sentence;
    } cases[] = {
        {inTmpVault, volatileSentence},
        {stick() + QStringLiteral("/MyVault.vvault"),
         QStringLiteral("Primary vault can only be created on your local disk.")},
        {documentsVault(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(refusal(c.path), c.sentence) << c.path.toStdString();
    if (canGiveAway) {
        EXPECT_EQ(refusal(foreign + QStringLiteral("/MyVault.vvault")),
                  QStringLiteral("The vault can only be kept in a folder that belongs to you. Please choose "
                                 "one of your own folders."));
    }

    // The place handed over anyway: no vault, the reason told, the password page stays.
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.constFirst().alert.informativeText.contains(volatileSentence))
        << presenter.shown.constFirst().alert.informativeText.toStdString();
    EXPECT_FALSE(manager->defaultVaultExists());
    EXPECT_FALSE(tutorial->didCreateVault());
    EXPECT_TRUE(QDir(inTmp.path()).isEmpty());
    EXPECT_TRUE(tutorial->window()->isVisible());

    // A memory file system on another volume: the sentence about start-up, not the one about volumes.
    QString onTmpfs;
    QString mountFailure;
    const QString failure = fstest::runInPrivateMountNamespace([&] {
        mountFailure = fstest::mountTmpfs(stick());
        if (mountFailure.isEmpty())
            onTmpfs = refusal(stick() + QStringLiteral("/MyVault.vvault"));
    });
    if (!failure.isEmpty() || !mountFailure.isEmpty())
        GTEST_SKIP() << QString(failure + mountFailure).toStdString();
    EXPECT_EQ(onTmpfs, volatileSentence);
    if (!canGiveAway)
        GTEST_SKIP() << "another user's folder was not tried: giving a folder away is not allowed here";
}

// The folder chosen for the vault swapped for a link while it is judged: into a folder in /tmp, and
// (in a mount namespace of its own) onto a memory file system.
TEST_F(TutorialTest, TheVaultIsMadeInTheFolderThatWasJudged)
{
    QTemporaryDir inTmp(QStringLiteral("/tmp/velmo-test-XXXXXX"));
    ASSERT_TRUE(inTmp.isValid());
    expectTheVaultOnlyInTheJudgedFolder(inTmp.path());
}

TEST_F(TutorialTest, TheVaultIsMadeInTheFolderThatWasJudgedNotOnATmpfs)
{
    testsupport::expectTestPassesInOwnMountNamespace(
        QStringLiteral("TutorialTest.DISABLED_SwappedForALinkOntoATmpfs"), {}, "a tmpfs");
}

TEST_F(TutorialTest, DISABLED_SwappedForALinkOntoATmpfs)
{
    const QString memory = dir.file(QStringLiteral("memory"));
    ASSERT_TRUE(QDir().mkpath(memory));
    if (const QString failure = fstest::mountTmpfs(memory); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    // The folder holds a mount only while this test runs: its temporary folder can go afterwards.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(memory).constData(), MNT_DETACH); });
    expectTheVaultOnlyInTheJudgedFolder(memory);
}

TEST_F(TutorialTest, MismatchedOrEmptyPasswordsShakeTheFieldThatNeedsAttention)
{
    enum Field { Password, Verify };
    struct Case
    {
        const char *password;
        const char *verify;
        Field shaken;
    };
    const Case cases[] = {
        {"", "", Password},  {"", "something", Password}, {"abc", "abd", Verify},
        {"abc", "", Verify}, {"abc", "ABC", Verify},
    };
    show();
    continueToPasswordPage();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.password) + " / " + c.verify);
        fillIn(QString::fromUtf8(c.password), QString::fromUtf8(c.verify));
        tutorial->setupPassword();
        QWidget *expected = c.shaken == Password ? static_cast<QWidget *>(tutorial->setupPasswordTextField())
                                                 : tutorial->verifyPasswordTextField();
        EXPECT_EQ(tutorial->shakingField(), expected);
        EXPECT_TRUE(expected->hasFocus());
        tutorial->finishAnimations();
        EXPECT_EQ(tutorial->shakingField(), nullptr);
    }
    EXPECT_TRUE(savePanel.requests.isEmpty());
    EXPECT_TRUE(tutorial->window()->isVisible());
    EXPECT_FALSE(manager->defaultVaultExists());
    // A weak password is taken without a question.
    fillIn(QStringLiteral("a"), QStringLiteral("a"));
    tutorial->setupPassword();
    EXPECT_EQ(savePanel.requests.size(), 1);
    EXPECT_TRUE(presenter.shown.isEmpty());
}

// A repetition that differs is said in words and marked; typing takes the words and the marks away.
TEST_F(TutorialTest, DifferentPasswordsAreSaidInWords)
{
    show();
    continueToPasswordPage();
    QLabel *mismatch = tutorial->mismatchTextField();
    EXPECT_FALSE(mismatch->isVisible());
    fillIn(QStringLiteral("abc"), QStringLiteral("abd"));
    QTest::keyClick(tutorial->verifyPasswordTextField(), Qt::Key_Return);
    EXPECT_TRUE(mismatch->isVisible());
    EXPECT_EQ(mismatch->text(), QStringLiteral("The passwords do not match."));
    EXPECT_TRUE(tutorial->verifyPasswordTextField()->passwordIsWrong());
    EXPECT_FALSE(tutorial->setupPasswordTextField()->passwordIsWrong());

    QTest::keyClick(tutorial->verifyPasswordTextField(), Qt::Key_Backspace);
    EXPECT_FALSE(mismatch->isVisible());
    EXPECT_FALSE(tutorial->verifyPasswordTextField()->passwordIsWrong());

    // An empty password is marked, but there is nothing to compare.
    fillIn(QString(), QStringLiteral("abc"));
    tutorial->setupPassword();
    EXPECT_FALSE(mismatch->isVisible());
    EXPECT_TRUE(tutorial->setupPasswordTextField()->passwordIsWrong());
    EXPECT_TRUE(savePanel.requests.isEmpty());
}

// Continue and Skip take the focus with Tab, show it, and act on Space, Return and Enter; Return in the
// hint field goes on to the save panel like "Create Vault".
TEST_F(TutorialTest, ThePagesAndThePasswordPageByKeyboard)
{
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tutorial->window(), kWaitMs));
    WBTutorialPages *pages = tutorial->tutorialView();
    QPushButton *next = pages->continueButton();
    QPushButton *skip = pages->skipButton();
    testsupport::expectShowsFocus(next, "Continue");
    int page = 0;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        QTest::keyClick(next, key);
        EXPECT_EQ(pages->currentPage(), ++page);
        EXPECT_TRUE(next->hasFocus());
    }
    QTest::keyClick(next, Qt::Key_Tab);
    ASSERT_TRUE(skip->hasFocus());
    testsupport::expectShowsFocus(skip, "Skip");
    QTest::keyClick(skip, Qt::Key_Return);
    EXPECT_EQ(pages->currentPage(), WBTutorialWindowController::kSetupPage);
    tutorial->finishAnimations();
    ASSERT_TRUE(setupPageIsIn());
    EXPECT_TRUE(tutorial->setupPasswordTextField()->hasFocus());

    fillIn(kTyped, kTyped, QStringLiteral("the horse"));
    QTest::keyClick(tutorial->hintTextField(), Qt::Key_Return);
    EXPECT_EQ(savePanel.requests.size(), 1);

    // "Create Vault" from the keyboard too.
    tutorial->createVaultButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tutorial->createVaultButton()->hasFocus());
    QTest::keyClick(tutorial->createVaultButton(), Qt::Key_Return);
    EXPECT_EQ(savePanel.requests.size(), 2);
}

// Tab goes round every control of the page shown, the close control included, each showing the focus;
// Return on the keyring box ticks it as Space does, and the close control closes on Return.
TEST_F(TutorialTest, TabGoesRoundEveryControlAndReturnActsOnTheFocusedOne)
{
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tutorial->window(), kWaitMs));
    WBTutorialPages *pages = tutorial->tutorialView();
    QAbstractButton *close = tutorial->closeButton();
    const auto tabFrom = [](QWidget *from) {
        QTest::keyClick(from, Qt::Key_Tab);
        return QApplication::focusWidget();
    };
    pages->continueButton()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tabFrom(pages->continueButton()), pages->skipButton());
    EXPECT_EQ(tabFrom(pages->skipButton()), close);
    testsupport::expectShowsFocus(close, "close control");
    EXPECT_EQ(tabFrom(close), pages->continueButton());

    continueToPasswordPage();
    QCheckBox *box = tutorial->backupInKeychain();
    const QList<QWidget *> ring = {tutorial->setupPasswordTextField(), tutorial->verifyPasswordTextField(),
                                   tutorial->hintTextField(),          box,
                                   tutorial->createVaultButton(),      close,
                                   tutorial->setupPasswordTextField()};
    ASSERT_TRUE(ring.first()->hasFocus());
    for (qsizetype i = 0; i + 1 < ring.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tabFrom(ring[i]), ring[i + 1]);
        ring[i + 1]->setFocus(Qt::TabFocusReason);
    }
    const bool ticked = box->isChecked();
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->isChecked(), !ticked);
    EXPECT_TRUE(savePanel.requests.isEmpty()) << "Return on the box does not create the vault";
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(box->isChecked(), ticked);

    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_FALSE(tutorial->window()->isVisible());
}

// The hint field shows the focus like the password fields, and its placeholder is readable on the page.
TEST_F(TutorialTest, TheHintFieldShowsTheFocusAndItsPlaceholderIsReadable)
{
    show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tutorial->window(), kWaitMs));
    continueToPasswordPage();
    QLineEdit *hint = tutorial->hintTextField();
    testsupport::expectShowsFocus(hint, "hint field");
    EXPECT_TRUE(hint->hasFocus());
    // The placeholder over the field's fill on the page's background: at least 4.5 to 1.
    const QColor page(38, 38, 44);
    const QColor fill(0, 0, 0, 33);
    const auto over = [](const QColor &top, const QColor &below) {
        const qreal a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                                top.greenF() * a + below.greenF() * (1 - a),
                                top.blueF() * a + below.blueF() * (1 - a));
    };
    const QColor background = over(fill, page);
    const QColor placeholder =
        over(hint->palette().color(QPalette::Active, QPalette::PlaceholderText), background);
    EXPECT_GE(testsupport::contrastRatio(placeholder, background), 4.5)
        << placeholder.name().toStdString() << " on " << background.name().toStdString();
}

// The panel opens in the user's documents folder (the desktop's, whatever its name), or in the home
// folder when there is none: never in the folder Velmo was started from.
TEST_F(TutorialTest, TheSavePanelOpensInTheDocumentsFolderOrAtHome)
{
    const QString home = dir.file(QStringLiteral("home"));
    QFile notAFolder(dir.file(QStringLiteral("home/Notes.txt")));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("home/Dokumente"))));
    const struct
    {
        const char *documents;
        QString opensIn;
    } cases[] = {
        {"home/Dokumente", dir.file(QStringLiteral("home/Dokumente"))},
        {"home/Missing", home},
        {"home/Notes.txt", home},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.documents);
        documentsFolder = dir.file(QString::fromLatin1(c.documents));
        savePanel.requests.clear();
        show();
        continueToPasswordPage();
        fillIn(kTyped, kTyped);
        QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);
        ASSERT_EQ(savePanel.requests.size(), 1);
        EXPECT_EQ(savePanel.requests.constFirst().startFolder, c.opensIn);
    }
}

// The keyring check box's tick stands out from its box as well as the page's texts do from the page:
// checked and unchecked do not look alike.
TEST_F(TutorialTest, TheKeyringBoxsTickIsReadable)
{
    show();
    continueToPasswordPage();
    QCheckBox *box = tutorial->backupInKeychain();
    ASSERT_TRUE(box->isVisible());
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    ASSERT_FALSE(indicator.isEmpty());
    const auto shot = [box](bool checked) {
        box->setChecked(checked);
        return box->grab().toImage();
    };
    const QImage unchecked = shot(false);
    const QImage checked = shot(true);
    if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR"))
        tutorial->window()->grab().save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") +
                                        QStringLiteral("/first-run-password-page.png"));
    const qreal ratio = checked.devicePixelRatio();
    const QRect inside(QRectF(QRectF(indicator).adjusted(2, 2, -2, -2).topLeft() * ratio,
                              QRectF(indicator).adjusted(2, 2, -2, -2).size() * ratio)
                           .toRect());
    const QColor fill = unchecked.pixelColor(inside.center());
    EXPECT_GE(testsupport::textContrast(checked, inside, fill), 4.5)
        << "tick on " << fill.name().toStdString();
}

// The keychain answer is the check box as it is at each press of "Create Vault".
TEST_F(TutorialTest, ACancelledPanelLeavesTheCheckBoxFreeToChange)
{
    struct Case
    {
        const char *name;
        bool firstPress;
        bool secondPress;
    };
    for (const Case &c :
         {Case{"turned on after a cancel", false, true}, Case{"turned off after a cancel", true, false}}) {
        SCOPED_TRACE(c.name);
        manager.reset();
        keychain.removePassword(VQKeysMaster::kKeychainService, VQKeysMaster::kKeychainAccount);
        QDir(documentsVault()).removeRecursively();
        settings.remove(kVQPrefsBackupToKeychain);
        settings.setValue(VQPasswordHintKey, QStringLiteral("an older hint"));
        show();
        continueToPasswordPage();
        fillIn(kTyped, kTyped);
        tutorial->backupInKeychain()->setChecked(c.firstPress);
        savePanel.answers = {std::nullopt, documentsVault()};
        QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);
        // Cancelled: nothing is written and the password page stays.
        EXPECT_FALSE(settings.contains(kVQPrefsBackupToKeychain));
        EXPECT_TRUE(tutorial->window()->isVisible());
        EXPECT_TRUE(setupPageIsIn());

        tutorial->backupInKeychain()->setChecked(c.secondPress);
        QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);
        EXPECT_TRUE(tutorial->didCreateVault());
        EXPECT_EQ(keychainHolds(kTyped), c.secondPress);
        EXPECT_EQ(settings.boolValue(kVQPrefsBackupToKeychain), c.secondPress);
        // An empty hint leaves the stored one as it was.
        EXPECT_EQ(settings.stringValue(VQPasswordHintKey), QStringLiteral("an older hint"));
    }
}

TEST_F(TutorialTest, AFailedKeychainBackupIsToldAndLeavesTheBackupOff)
{
    show();
    continueToPasswordPage();
    fillIn(kTyped, kTyped);
    tutorial->backupInKeychain()->setChecked(true);
    keychain.setFailure(7);
    savePanel.answers = {documentsVault()};
    tutorial->setupPassword();

    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown.constFirst().alert.messageText,
              QStringLiteral("Your password could not be backed up in your keyring."));
    EXPECT_TRUE(settings.contains(kVQPrefsBackupToKeychain));
    EXPECT_FALSE(settings.boolValue(kVQPrefsBackupToKeychain));
    // The vault itself is made and open.
    EXPECT_TRUE(opensWith(documentsVault(), kTyped));
    EXPECT_FALSE(lockManager->isLocked());
    EXPECT_FALSE(tutorial->window()->isVisible());
}

// The close control and Escape close the window as the window manager's close does, on a page and on the
// password page, in every mode: nothing is made (at the first start the application then ends).
TEST_F(TutorialTest, TheCloseControlAndEscapeCloseTheWindowOnEveryPageInEveryMode)
{
    struct Case
    {
        const char *name;
        Mode mode;
        int steps;
        bool onPasswordPage;
        bool escape;
    };
    const QList<Case> cases = {
        {"tour alone, its close control", TutorialOnly, 5, false, false},
        {"tour alone, Escape", TutorialOnly, 5, false, true},
        {"first start, a page, its close control", Normal, 6, false, false},
        {"first start, a page, Escape", Normal, 6, false, true},
        {"first start, the password page, its close control", Normal, 6, true, false},
        {"first start, the password page, Escape in a field", Normal, 6, true, true},
        {"a new primary vault, its close control", CreateVaultOnly, 6, true, false},
        {"a new primary vault, Escape in a field", CreateVaultOnly, 6, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(c.mode);
        ASSERT_TRUE(QTest::qWaitForWindowActive(tutorial->window(), kWaitMs));
        EXPECT_EQ(tutorial->bridge()->numberOfSteps(), c.steps);
        if (c.mode != CreateVaultOnly) {
            EXPECT_EQ(tutorial->tutorialView()->pageCount(), c.steps);
            QTest::mouseClick(tutorial->tutorialView()->continueButton(), Qt::LeftButton);
            EXPECT_EQ(tutorial->currentPage(), 1);
        }
        if (c.onPasswordPage) {
            if (c.mode == Normal)
                continueToPasswordPage();
            ASSERT_TRUE(setupPageIsIn());
            type(tutorial->setupPasswordTextField(), kTyped);
        }
        if (c.escape) {
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : tutorial->window(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(tutorial->closeButton(), Qt::LeftButton);
        }
        EXPECT_FALSE(tutorial->window()->isVisible());
        EXPECT_FALSE(manager->defaultVaultExists());
        EXPECT_TRUE(savePanel.requests.isEmpty());
    }

    // Going back from the password page to a page slides the password page out again.
    show();
    continueToPasswordPage();
    tutorial->tutorialView()->gotoPage(2);
    tutorial->finishAnimations();
    EXPECT_EQ(tutorial->currentPage(), 2);
    EXPECT_EQ(tutorial->setupView()->x(), tutorial->setupView()->width());
    EXPECT_FALSE(tutorial->createVaultButton()->isVisible());

    // The tour alone ends from its last page's button.
    show(TutorialOnly);
    WBTutorialPages *pages = tutorial->tutorialView();
    QTest::mouseClick(pages->skipButton(), Qt::LeftButton);
    EXPECT_EQ(tutorial->currentPage(), 4);
    EXPECT_FALSE(tutorial->setupView()->isVisible());
    QTest::mouseClick(pages->continueButton(), Qt::LeftButton);
    EXPECT_FALSE(tutorial->window()->isVisible());
    EXPECT_FALSE(manager->defaultVaultExists());
}

TEST_F(TutorialTest, CreateVaultOnlyModeShowsThePasswordPageAlone)
{
    show(CreateVaultOnly);
    EXPECT_FALSE(tutorial->tutorialView()->isVisible());
    EXPECT_EQ(tutorial->currentPage(), 5);
    EXPECT_TRUE(setupPageIsIn());
    EXPECT_TRUE(tutorial->createVaultButton()->isVisible());
    // Whatever page the pages report, the password page stays.
    tutorial->bridge()->selectPage(2);
    tutorial->finishAnimations();
    EXPECT_EQ(tutorial->currentPage(), 5);
    EXPECT_TRUE(setupPageIsIn());

    fillIn(kTyped, kTyped);
    savePanel.answers = {documentsVault()};
    tutorial->setupPassword();
    EXPECT_TRUE(opensWith(documentsVault(), kTyped));
    EXPECT_FALSE(lockManager->isLocked());
}

// A click in either pass-through area reaches the pages' button below; elsewhere a drag moves the
// window, never with its top above the screen's.
TEST_F(TutorialTest, TheMovableViewLetsTwoAreasThroughAndDragsTheWindowElsewhere)
{
    show();
    QWidget *window = tutorial->window();
    QWindow *handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    WBSmartMovableView *movable = tutorial->movableView();
    const QRect area1 = movable->mousePassArea1();
    EXPECT_EQ(area1, QRect(237, WBTutorialWindow::kSize.height() - 44, 120, 24));
    EXPECT_EQ(movable->mousePassArea2(), QRect(501, WBTutorialWindow::kSize.height() - 45, 68, 25));

    // Through area 1: the pages' button goes on; through area 2: their button skips.
    QTest::mouseClick(handle, Qt::LeftButton, {}, area1.center());
    EXPECT_EQ(tutorial->currentPage(), 1);
    QTest::mouseClick(handle, Qt::LeftButton, {}, movable->mousePassArea2().center());
    EXPECT_EQ(tutorial->currentPage(), 5);
    tutorial->tutorialView()->gotoPage(0);
    tutorial->finishAnimations();

    // Elsewhere the press starts a drag that keeps the window's offset to the mouse. The events carry
    // their screen positions themselves, as the window system's do.
    const QRect screen = window->screen()->geometry();
    window->move(screen.left() + 100, screen.top() + 150);
    const QPoint start = window->pos();
    const QPoint grab(100, 100);
    EXPECT_EQ(window->childAt(grab), movable);
    const QPoint grabOnScreen = start + grab;
    const auto send = [&](QEvent::Type type, QPoint onScreen, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(onScreen - window->pos() - movable->pos()), QPointF(onScreen),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(movable, &event);
    };
    send(QEvent::MouseButtonPress, grabOnScreen, Qt::LeftButton);
    send(QEvent::MouseMove, grabOnScreen + QPoint(30, 20), Qt::LeftButton);
    EXPECT_EQ(window->pos(), start + QPoint(30, 20));
    EXPECT_EQ(tutorial->currentPage(), 0);
    // Upward past the top of the screen: the top stays at the screen's top.
    send(QEvent::MouseMove, grabOnScreen + QPoint(40, -400), Qt::LeftButton);
    EXPECT_EQ(window->pos(), QPoint(start.x() + 40, screen.top()));
    send(QEvent::MouseButtonRelease, grabOnScreen + QPoint(40, -400), Qt::NoButton);
    send(QEvent::MouseMove, grabOnScreen, Qt::NoButton);
    EXPECT_EQ(window->pos(), QPoint(start.x() + 40, screen.top()));
    // A press of another button moves nothing.
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(grab), QPointF(window->pos() + grab), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(movable, &right);
    send(QEvent::MouseMove, window->pos() + grab + QPoint(50, 50), Qt::RightButton);
    EXPECT_EQ(window->pos(), QPoint(start.x() + 40, screen.top()));
}

// --- failures of a creation, on real volumes ---

namespace {

void runChild(const char *name)
{
    const QString result = testsupport::runTestInOwnMountNamespace(
        QStringLiteral("TutorialFailureChild.DISABLED_") + QString::fromLatin1(name), {});
    if (result.startsWith(QStringLiteral("skip: ")))
        GTEST_SKIP() << "no private mount namespace here: " << result.toStdString();
    EXPECT_TRUE(result.isEmpty()) << result.toStdString();
}

// A folder of the home on a volume of its own: read-only, or without room.
class TutorialFailureChild : public TutorialTest
{
protected:
    void TearDown() override
    {
        TutorialTest::TearDown();
        // The temporary folder can go only once nothing is mounted in it.
        if (!m_mountPoint.isEmpty())
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }

    // The place on the build's disk made read-only: bind-mounted onto itself, then remounted read-only.
    // (A memory file system would be refused before anything is tried: no vault is kept in one.)
    void mountReadOnlyPlace()
    {
        ASSERT_TRUE(QDir().mkpath(place()));
        const QByteArray at = QFile::encodeName(place());
        if (::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "bind-mounting a folder failed: " << std::strerror(errno);
        m_mountPoint = place();
        if (::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "remounting the folder read-only failed: " << std::strerror(errno);
    }

    // The place on a small ext2 volume whose inodes are all taken but one: room for the vault folder
    // and nothing in it.
    void mountFullPlace()
    {
        const QString image = dir.file(QStringLiteral("disk.img"));
        const QString disk = dir.file(QStringLiteral("home/Disk"));
        ASSERT_TRUE(QDir().mkpath(disk));
        if (QProcess::execute(QStringLiteral("mke2fs"),
                              {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-t"),
                               QStringLiteral("ext2"), QStringLiteral("-b"), QStringLiteral("1024"), image,
                               QStringLiteral("1024")}) != 0)
            GTEST_SKIP() << "making an ext2 image failed (mke2fs)";
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-o"), QStringLiteral("loop"), image, disk}) != 0)
            GTEST_SKIP() << "mounting an ext2 image on a loop device failed";
        m_mountPoint = disk;
        m_place = disk + QStringLiteral("/Place");
        ASSERT_TRUE(QDir().mkpath(m_place));
        // Every inode taken by empty files beside the place, then one given back.
        const QString filler = disk + QStringLiteral("/lost+found/filler-%1");
        int made = 0;
        for (;; ++made) {
            QFile file(filler.arg(made));
            if (!file.open(QIODevice::WriteOnly))
                break;
        }
        ASSERT_GT(made, 0);
        ASSERT_TRUE(QFile::remove(filler.arg(made - 1)));
    }

    QString place() const { return m_place.isEmpty() ? dir.file(QStringLiteral("home/Place")) : m_place; }

    // The failure is told, nothing of the attempt stays, the password page stays up and a second
    // attempt at a good place succeeds.
    void expectFailureThenSuccess(const QString &told)
    {
        settings.remove(kVQPrefsBackupToKeychain);
        show();
        continueToPasswordPage();
        fillIn(kTyped, kTyped);
        tutorial->backupInKeychain()->setChecked(true);
        const QString vault = place() + QStringLiteral("/MyVault.vvault");
        savePanel.answers = {vault, documentsVault()};
        QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);

        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_EQ(presenter.shown.constFirst().alert.messageText,
                  QStringLiteral("The vault could not be created."));
        EXPECT_TRUE(presenter.shown.constFirst().alert.informativeText.contains(told))
            << presenter.shown.constFirst().alert.informativeText.toStdString();
        EXPECT_FALSE(QFileInfo::exists(vault));
        EXPECT_TRUE(QDir(place()).isEmpty());
        EXPECT_FALSE(settings.contains(kVQPrefsBackupToKeychain));
        EXPECT_EQ(keychain.itemCount(), 0);
        EXPECT_FALSE(manager->defaultVaultExists());
        EXPECT_TRUE(lockManager->isLocked());
        EXPECT_TRUE(tutorial->window()->isVisible());
        EXPECT_EQ(tutorial->currentPage(), 5);
        EXPECT_TRUE(setupPageIsIn());

        QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);
        EXPECT_EQ(presenter.shown.size(), 1);
        EXPECT_TRUE(opensWith(documentsVault(), kTyped));
        EXPECT_TRUE(keychainHolds(kTyped));
        EXPECT_TRUE(settings.boolValue(kVQPrefsBackupToKeychain));
        EXPECT_FALSE(lockManager->isLocked());
        EXPECT_FALSE(tutorial->window()->isVisible());
    }

private:
    QString m_mountPoint;
    QString m_place;
};

} // namespace

TEST(TutorialFailureTest, AVaultThatCannotBeMadeInAReadOnlyFolderIsTold)
{
    runChild("ReadOnlyFolder");
}

TEST(TutorialFailureTest, AHalfMadeVaultOnAFullVolumeIsTakenBackAndTold)
{
    runChild("FolderWithoutRoom");
}

TEST_F(TutorialFailureChild, DISABLED_ReadOnlyFolder)
{
    mountReadOnlyPlace();
    if (IsSkipped())
        return;
    expectFailureThenSuccess(QStringLiteral("Read-only file system"));
}

TEST_F(TutorialFailureChild, DISABLED_FolderWithoutRoom)
{
    mountFullPlace();
    if (IsSkipped())
        return;
    expectFailureThenSuccess(QStringLiteral("No space left on device"));
}

TEST_F(TutorialTest, ThePasswordFieldsAreEmptiedOnceTheVaultIsMadeAndAtEveryLock)
{
    const auto emptied = [this] {
        for (QLineEdit *field : {static_cast<QLineEdit *>(tutorial->setupPasswordTextField()),
                                 static_cast<QLineEdit *>(tutorial->verifyPasswordTextField())}) {
            EXPECT_TRUE(field->text().isEmpty());
            // Nothing to bring back either.
            field->undo();
            EXPECT_TRUE(field->text().isEmpty());
        }
    };

    // A lock while the page holds a typed password.
    show();
    continueToPasswordPage();
    fillIn(kTyped, kTyped);
    lockManager->setLocked(false);
    lockManager->setLocked(true);
    emptied();

    // The vault is made: the password does not stay in the fields for the run.
    fillIn(kTyped, kTyped);
    savePanel.answers = {documentsVault()};
    QTest::mouseClick(tutorial->createVaultButton(), Qt::LeftButton);
    ASSERT_TRUE(tutorial->didCreateVault());
    EXPECT_FALSE(lockManager->isLocked());
    emptied();
}
