/*
 * Tests how VQErrorsHandler turns failures of hiding and unhiding into alerts and answers.
 * ScriptedServices installs itself into VQAlertManager for as long as it lives: it answers each
 * alert with a preset button, answers the folder chooser with a preset folder, and records every
 * text shown. Each test builds a vault holding one item and drives one handler callback from a
 * worker thread through runOnWorker. It then pumps the main loop until the expected alert arrives.
 * The table test checks the alert text, the out-parameters and the recovery callback for each
 * code; the other tests cover logging, coverage of every code, the cross-file-system message, and
 * alerts held while locked.
 */
#include "engine/hiding/VQErrorsHandler.h"

#include "TestSupport.h"
#include "VaultTestSupport.h"
#include "shared/AlertPresenter.h"
#include "shared/FolderChooser.h"
#include "shared/VQAlertManager.h"

#include <gtest/gtest.h>

using namespace vaulttest;
namespace code = platform::ErrorCode;

namespace {

// Answers every alert with `button` and records it; chooses `folder` when asked for one.
class ScriptedServices : public shared::AlertPresenter, public shared::FolderChooser
{
public:
    // setServices returns the services it replaces, and the destructor puts them back. Because of
    // this, each test's ScriptedServices is scoped so that one object is installed at a time.
    ScriptedServices()
    {
        VQAlertManager::Services services;
        services.presenter = this;
        services.folderChooser = this;
        // A do-nothing tracker, so the handler's event reports have somewhere harmless to go
        // during the tests.
        services.trackEvent = [](const QVariantMap &) {};
        m_previous = VQAlertManager::setServices(services);
    }
    ~ScriptedServices() override { VQAlertManager::setServices(m_previous); }
    // The message and the informative text are joined with a newline, so a row's expected fragment
    // may come from either part; the response's second field is always false here.
    shared::AlertResponse run(const shared::AlertDescription &alert) override
    {
        shown.append(alert.messageText + QLatin1Char('\n') + alert.informativeText);
        return {button, false};
    }
    // The count lets the lock test prove that no chooser opened. An empty folder plays a cancelled
    // chooser: see the MoveBackChooserCancelled row, which expects an empty location.
    std::optional<QString> chooseFolder() override
    {
        ++folderChoices;
        return folder;
    }

    int folderChoices = 0;
    int button = shared::kAlertDefaultReturn;
    std::optional<QString> folder;
    QStringList shown;

private:
    // Services in place before this object, restored on destruction.
    VQAlertManager::Services m_previous;
};

// Which handler callback a row drives; MoveToTempNoGrant is MoveToTemp with false passed as the
// callback's grant argument.
enum class Call { MoveToTemp, MoveToTempNoGrant, MoveBack, Encrypt, Decrypt, RemoveFromVault, LeftInTemp };

// One table case: the inputs come first, and the expected outputs after alert default to false or
// empty, so a row lists them only when they are set.
struct Row
{
    const char *name;
    Call call;
    // Zero builds a default platform::Error instead of one with a domain and message.
    int code; // 0: no error
    int button;
    std::optional<QString> folder;
    // Matched with contains against the recorded "message\ninformative" text.
    const char *alert; // part of the alert's message; null: no alert
    bool missing = false;
    bool repeat = false;
    QString newLocation = {};
    bool overwrite = false;
};

// Lets gtest print a failing row by its name rather than by its bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// A vault in the test's folder holding one item: the report in the folder's Docs.
class VaultWithReportFixture : public VaultFixture
{
protected:
    // An ASSERT in this void helper returns only from the helper, which is why each caller wraps
    // it in ASSERT_NO_FATAL_FAILURE.
    void createVaultWithReport()
    {
        vault = create();
        ASSERT_TRUE(vault);
        item = vault->addItemWithOriginURL(path(QStringLiteral("Docs/report.txt")), nullptr, 10, false);
    }

    VQVault::Ptr vault;
    VQItem::Ptr item;
};

class VQErrorsHandlerTest : public VaultWithReportFixture, public ::testing::WithParamInterface<Row>
{
};

class VQErrorsHandlerSilenceTest : public VaultWithReportFixture
{
};

} // namespace

TEST_P(VQErrorsHandlerTest, MapsEachFailureToItsAlertAndAnswers)
{
    const Row &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(createVaultWithReport());
    ScriptedServices services;
    services.button = row.button;
    services.folder = row.folder;
    VQErrorsHandler handler(&services);
    // The domain is "test" rather than the file domain, so these rows are told apart by the code
    // alone.
    const platform::Error error =
        row.code ? platform::Error(QStringLiteral("test"), row.code, QStringLiteral("failure"))
                 : platform::Error();

    bool missing = false;
    bool repeat = false;
    QString newLocation;
    bool overwrite = false;
    int recoveries = 0;
    // The handler is called off the main thread, as during a real hide. Most of its alerts are
    // answered before the callback returns, so the out-parameters are final once runOnWorker is
    // done.
    runOnWorker([&] {
        switch (row.call) {
        case Call::MoveToTemp:
        case Call::MoveToTempNoGrant:
            // Both start true, so a handler that forgets to write either one fails the false
            // expectations of most rows.
            missing = repeat = true; // the handler must set both
            handler.didFailMovingItemToTempFolder(nullptr, item.get(), error, row.call == Call::MoveToTemp,
                                                  &missing, &repeat);
            break;
        case Call::MoveBack:
            handler.didFailMovingItemToOriginLocation(nullptr, item.get(), error,
                                                      [&](const QString &location, bool replace) {
                                                          ++recoveries;
                                                          newLocation = location;
                                                          overwrite = replace;
                                                      });
            break;
        case Call::Encrypt:
            handler.didFailEncryptingItem(nullptr, item.get(), error);
            break;
        case Call::Decrypt:
            handler.didFailDecryptingItem(nullptr, item.get(), error);
            break;
        case Call::RemoveFromVault:
            handler.didFailRemoveItemFromVault(nullptr, item.get(), error);
            break;
        case Call::LeftInTemp:
            handler.didLeaveItemInTempFolder(nullptr, item.get(),
                                             QStringLiteral("/vault/.vvault_temp/x/report.txt"));
            break;
        }
    });
    // The encryption's out-of-space alert does not hold the worker: it comes afterwards.
    pumpUntil([&] { return !row.alert || !services.shown.isEmpty(); });
    if (row.alert) {
        // Exactly one alert per failure: a second alert from the same callback fails here.
        ASSERT_EQ(services.shown.size(), 1);
        EXPECT_TRUE(services.shown.first().contains(QString::fromUtf8(row.alert)))
            << services.shown.first().toStdString();
    } else {
        EXPECT_TRUE(services.shown.isEmpty()) << services.shown.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_EQ(missing, row.missing);
    EXPECT_EQ(repeat, row.repeat);
    // The recovery runs exactly once, even when cancelled. A cancel shows as an empty location
    // with no overwrite, as in MoveBackMissingCancelled.
    if (row.call == Call::MoveBack) {
        EXPECT_EQ(recoveries, 1);
        EXPECT_EQ(newLocation, row.newLocation);
        EXPECT_EQ(overwrite, row.overwrite);
    }
}

namespace {
// Button codes the presenter returns; kOther is the Overwrite answer in the file-exists rows.
const int kOk = shared::kAlertDefaultReturn;
const int kCancel = shared::kAlertAlternateReturn;
const int kOther = shared::kAlertOtherReturn;
// Returned by the chooser in rows that give a folder, and expected back as the recovery location.
const QString kFolder = QStringLiteral("/elsewhere");
} // namespace

// Worked example: in MoveBackExistsOverwrite, kOther leads to a recovery of an empty location with
// overwrite true. In MoveBackExistsElsewhere, kOk leads to the chooser, which returns kFolder, so
// the recovery is kFolder with overwrite false.
INSTANTIATE_TEST_SUITE_P(
    Policy, VQErrorsHandlerTest,
    ::testing::Values(
        Row{"MoveToTempMissing",
            Call::MoveToTemp,
            code::FileNoSuchFile,
            kOk,
            {},
            "could not be located",
            true},
        Row{"MoveToTempMissingRead",
            Call::MoveToTemp,
            code::FileReadNoSuchFile,
            kOk,
            {},
            "could not be located",
            true},
        // Access is always granted here: no alert, one more try.
        Row{"MoveToTempNoRightAskGrant",
            Call::MoveToTemp,
            code::FileWriteNoPermission,
            kOk,
            {},
            nullptr,
            false,
            true},
        Row{"MoveToTempNoRight",
            Call::MoveToTempNoGrant,
            code::FileReadNoPermission,
            kOk,
            {},
            "cannot be modified"},
        Row{"MoveToTempReadOnlyVolume",
            Call::MoveToTemp,
            code::FileWriteVolumeReadOnly,
            kOk,
            {},
            "Its drive is read-only"},
        Row{"MoveToTempNoError", Call::MoveToTemp, 0, kOk, {}, "cannot be hidden"},
        Row{"MoveBackMissingChosen", Call::MoveBack, code::FileNoSuchFile, kOk, kFolder, "could not be found",
            false, false, kFolder},
        Row{"MoveBackMissingCancelled", Call::MoveBack, code::FileNoSuchFile, kCancel, kFolder,
            "could not be found"},
        Row{"MoveBackChooserCancelled", Call::MoveBack, code::FileNoSuchFile, kOk, {}, "could not be found"},
        Row{"MoveBackNoRights", Call::MoveBack, code::FileWriteNoPermission, kOk, kFolder, "Cannot unhide",
            false, false, kFolder},
        Row{"MoveBackExistsOverwrite", Call::MoveBack, code::FileWriteFileExists, kOther, kFolder,
            "already exists", false, false, QString(), true},
        Row{"MoveBackExistsElsewhere", Call::MoveBack, code::FileWriteFileExists, kOk, kFolder,
            "already exists", false, false, kFolder},
        Row{"MoveBackOutOfSpace", Call::MoveBack, code::FileWriteOutOfSpace, kOk, kFolder,
            "Not enough free disk space", false, false, kFolder},
        Row{"MoveBackOther", Call::MoveBack, code::FileWriteUnknown, kOk, kFolder, "Unable to unhide", false,
            false, kFolder},
        Row{"MoveBackNoError", Call::MoveBack, 0, kOk, kFolder, nullptr},
        Row{"EncryptPermission", Call::Encrypt, 13, kOk, {}, "cannot be modified"},
        Row{"EncryptPermissionCode", Call::Encrypt, 100013, kOk, {}, "cannot be modified"},
        Row{"EncryptReadPermission",
            Call::Encrypt,
            code::FileReadNoPermission,
            kOk,
            {},
            "cannot be modified"},
        Row{"EncryptOutOfSpace", Call::Encrypt, code::FileWriteOutOfSpace, kOk, {}, "more free disk space"},
        Row{"EncryptOther",
            Call::Encrypt,
            code::FileReadCorruptFile,
            kOk,
            {},
            "unexpected error occurred (error 259)"},
        Row{"EncryptSpecialOrMount",
            Call::Encrypt,
            code::FileReadUnknown,
            kOk,
            {},
            "a pipe, a socket, a device"},
        Row{"EncryptVaultWrite",
            Call::Encrypt,
            code::FileWriteUnknown,
            kOk,
            {},
            "could not write into the vault"},
        Row{"DecryptNoError", Call::Decrypt, 0, kOk, {}, "cannot be decrypted"},
        Row{"DecryptDamaged", Call::Decrypt, code::FileReadCorruptFile, kOk, {}, "cannot be decrypted"},
        Row{"DecryptOutOfSpace",
            Call::Decrypt,
            code::FileWriteOutOfSpace,
            kOk,
            {},
            "Not enough free disk space"},
        Row{"DecryptOther", Call::Decrypt, code::FileReadNoPermission, kOk, {}, "cannot be unhidden"},
        Row{"LeftInTransferFolder", Call::LeftInTemp, 0, kOk, {}, "could not be put back"},
        Row{"RemoveFromVault",
            Call::RemoveFromVault,
            code::FileWriteNoPermission,
            kOk,
            {},
            "could not be removed from the vault"}),
    [](const ::testing::TestParamInfo<Row> &param) { return std::string(param.param.name); });

// The handler here has no services, yet ScriptedServices stays installed so that any alert would
// go to it. The expected lines fix the exact format, including "(null)" for a null item and the
// double space before "failed".
TEST(VQErrorsHandlerLogTest, EveryCallbackWritesItsLine)
{
    testsupport::LogCapture log;
    ScriptedServices services;
    VQErrorsHandler handler;
    const platform::Error error(QStringLiteral("test"), 1, QStringLiteral("boom"));
    handler.didFailAccessingTempFolder(nullptr, {}, error);
    handler.didFailRemoveItem(nullptr, nullptr, QStringLiteral("/t"), error);
    EXPECT_TRUE(log.contains(
        QStringLiteral("Errors Handler: accessing temp folder failed with error (test 1: boom)")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Errors Handler: deleting item (null) from temp folder /t  failed")));
}

// No failure of a hide or unhide ends in silence: whatever its code, each callback tells the user (a
// permission failure that may still be granted is tried again instead, and comes back if it fails).
TEST_F(VQErrorsHandlerSilenceTest, EveryCodeOfEveryCallbackReachesTheUser)
{
    ASSERT_NO_FATAL_FAILURE(createVaultWithReport());
    struct Code
    {
        int code;
        int errnum;
    };
    // Each pair is a code and the errno stored with it; {0, 0} alone yields a default error, since
    // the constructor below runs when either value is nonzero.
    const Code codes[] = {{0, 0},
                          {code::FileNoSuchFile, ENOENT},
                          {13, EACCES},
                          {code::FileReadNoPermission, EACCES},
                          {code::FileReadNoSuchFile, ENOENT},
                          {code::FileWriteNoPermission, EACCES},
                          {code::FileWriteFileExists, EEXIST},
                          {code::FileWriteOutOfSpace, ENOSPC},
                          {code::FileWriteVolumeReadOnly, EROFS},
                          {100013, 0},
                          {code::FileReadUnknown, 0},
                          {code::FileReadInvalidFileName, EILSEQ},
                          {code::FileReadCorruptFile, 0},
                          {code::FileWriteUnknown, 0},
                          {code::FileWriteUnknown, EXDEV},
                          {code::FileReadUnknown, EXDEV},
                          {code::FileLocking, EWOULDBLOCK}};
    enum Callback { AccessTemp, MoveToTemp, MoveBack, Encrypt, Decrypt, RemoveFromVault };
    for (const Callback callback : {AccessTemp, MoveToTemp, MoveBack, Encrypt, Decrypt, RemoveFromVault}) {
        for (const Code &c : codes) {
            // A move back is only ever reported with an error, so the empty error is not a case it
            // can get.
            if (callback == MoveBack && c.code == 0)
                continue; // the move back always has an error: it starts with one
            SCOPED_TRACE(testing::Message()
                         << "callback " << callback << " code " << c.code << " errno " << c.errnum);
            ScriptedServices services;
            // Every question is cancelled and no folder is set, so each callback ends at its first
            // alert with no chooser or retry.
            services.button = shared::kAlertAlternateReturn;
            VQErrorsHandler handler(&services);
            const platform::Error error =
                c.code || c.errnum ? platform::Error(QString::fromLatin1(platform::kFileErrorDomain), c.code,
                                                     QStringLiteral("failure"), c.errnum)
                                   : platform::Error();
            runOnWorker([&] {
                bool missing = false;
                bool repeat = false;
                switch (callback) {
                case AccessTemp:
                    handler.didFailAccessingTempFolder(nullptr, {}, error);
                    break;
                case MoveToTemp:
                    handler.didFailMovingItemToTempFolder(nullptr, item.get(), error, false, &missing,
                                                          &repeat);
                    break;
                case MoveBack:
                    handler.didFailMovingItemToOriginLocation(nullptr, item.get(), error,
                                                              [](const QString &, bool) {});
                    break;
                case Encrypt:
                    handler.didFailEncryptingItem(nullptr, item.get(), error);
                    break;
                case Decrypt:
                    handler.didFailDecryptingItem(nullptr, item.get(), error);
                    break;
                case RemoveFromVault:
                    handler.didFailRemoveItemFromVault(nullptr, item.get(), error);
                    break;
                }
            });
            // A callback that never alerts makes this pump time out and the assertion fail, naming
            // the callback and code through SCOPED_TRACE.
            ASSERT_TRUE(pumpUntil([&] { return !services.shown.isEmpty(); }));
            EXPECT_EQ(services.shown.size(), 1) << services.shown.join(QLatin1Char('|')).toStdString();
            // Internal error strings never reach the user.
            EXPECT_FALSE(services.shown.constFirst().contains(QStringLiteral("velmo.file")));
            EXPECT_FALSE(services.shown.constFirst().contains(QStringLiteral("failure")));
        }
    }
}

// Checks the failure made by fromErrno with EXDEV for a write.
TEST_F(VQErrorsHandlerSilenceTest, AMoveAcrossFileSystemsSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(createVaultWithReport());
    ScriptedServices services;
    VQErrorsHandler handler(&services);
    // Both start true and must come back false: a move across file systems is neither a missing
    // file nor worth a retry.
    bool missing = true;
    bool repeat = true;
    runOnWorker([&] {
        handler.didFailMovingItemToTempFolder(
            nullptr, item.get(),
            platform::Error::fromErrno(EXDEV, platform::FileAccess::Write, QStringLiteral("/x")), true,
            &missing, &repeat);
    });
    // No pump is needed: this alert has already been answered by the time runOnWorker returns.
    ASSERT_EQ(services.shown.size(), 1);
    EXPECT_TRUE(services.shown.constFirst().startsWith(QStringLiteral("\"report.txt\" cannot be hidden.")))
        << services.shown.constFirst().toStdString();
    EXPECT_TRUE(services.shown.constFirst().contains(QStringLiteral("another file system")));
    EXPECT_FALSE(missing);
    EXPECT_FALSE(repeat);
}

// Work goes on after a lock: a failure it meets then shows nothing over the gate, where it would take
// the password typed there or let anyone at the keyboard answer. Reports wait for the unlock; questions
// take their safe answer; neither the folder chooser nor a drive-access request opens.
TEST_F(VQErrorsHandlerSilenceTest, FailuresOfWorkALockOvertookShowNothingUntilTheUnlock)
{
    ASSERT_NO_FATAL_FAILURE(createVaultWithReport());
    struct Case
    {
        const char *name;
        Call call;
        int code;
        // Whether the alert is kept for after the unlock. The file-exists question holds nothing,
        // because it is answered on the spot.
        bool heldForUnlock;
    };
    const Case cases[] = {
        {"the hide's file is gone", Call::MoveToTemp, code::FileNoSuchFile, true},
        {"access to the drive would be asked", Call::MoveToTemp, code::FileWriteNoPermission, true},
        {"the origin has a file of that name (a question)", Call::MoveBack, code::FileWriteFileExists, false},
        {"no room at the origin (then a folder chooser)", Call::MoveBack, code::FileWriteOutOfSpace, true},
        {"no room for the encrypted copy (not waited for)", Call::Encrypt, code::FileWriteOutOfSpace, true},
        {"a damaged copy", Call::Decrypt, code::FileReadCorruptFile, true},
        {"not put back", Call::LeftInTemp, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServices services;
        // The button a user would press; while locked it must not be used, and the recovery check
        // below proves that.
        services.button = kOther; // what a user at the keyboard would answer: Overwrite
        services.folder = kFolder;
        bool locked = true;
        // The predicate reads locked by reference, so clearing the flag later ends the lock for
        // this handler.
        VQErrorsHandler handler(&services, [&] { return locked; });
        const platform::Error error(QString::fromLatin1(platform::kFileErrorDomain), c.code,
                                    QStringLiteral("failure"));
        bool missing = false;
        bool repeat = false;
        std::optional<std::pair<QString, bool>> recovery;
        runOnWorker([&] {
            switch (c.call) {
            case Call::MoveToTemp:
                handler.didFailMovingItemToTempFolder(nullptr, item.get(), error, true, &missing, &repeat);
                break;
            case Call::MoveBack:
                handler.didFailMovingItemToOriginLocation(
                    nullptr, item.get(), error,
                    [&](const QString &location, bool overwrite) { recovery.emplace(location, overwrite); });
                break;
            case Call::Encrypt:
                handler.didFailEncryptingItem(nullptr, item.get(), error);
                break;
            case Call::Decrypt:
                handler.didFailDecryptingItem(nullptr, item.get(), error);
                break;
            case Call::LeftInTemp:
                handler.didLeaveItemInTempFolder(nullptr, item.get(), QStringLiteral("/vault/t/report.txt"));
                break;
            default:
                FAIL();
            }
        });
        // Waits until an alert is held; for the question case the condition is true at once.
        ASSERT_TRUE(pumpUntil([&] { return VQAlertManager::hasAlertsHeldForUnlock() || !c.heldForUnlock; }));
        EXPECT_TRUE(services.shown.isEmpty()) << services.shown.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(services.folderChoices, 0);
        EXPECT_FALSE(repeat);
        if (c.call == Call::MoveBack) {
            ASSERT_TRUE(recovery);
            // The safe answer while locked is an empty location with no overwrite, even though the
            // scripted button says Overwrite.
            EXPECT_EQ(*recovery, std::make_pair(QString(), false));
        }
        EXPECT_EQ(VQAlertManager::hasAlertsHeldForUnlock(), c.heldForUnlock);
        // Cleared before the release, so the handler's predicate sees the vault unlocked when the
        // held alerts are shown.
        locked = false;
        VQAlertManager::showAlertsHeldForUnlock();
        // After the unlock the held report reaches the presenter once; the question case has none
        // to show.
        EXPECT_EQ(services.shown.size(), c.heldForUnlock ? 1 : 0);
    }
}
