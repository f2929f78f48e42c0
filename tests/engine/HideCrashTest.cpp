// A hide or an unhide killed at each of its steps: after the next load the item is either whole at
// its origin (and visible), or hidden and unhides to the original bytes; never neither, never both,
// and no plain copy is left in the vault. The run is killed in a child process (this executable,
// running a disabled test) at a step reached through the operation's step hook.

#include "HidingTestSupport.h"
#include "vault/VQSecureEraserInterface.h"

#include <QProcess>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>

using namespace hidingtest;
using State = VQHideOperation::ResultState;

namespace {

constexpr char kVaultVariable[] = "VELMO_CRASH_VAULT";
constexpr char kDirectionVariable[] = "VELMO_CRASH_DIRECTION";
constexpr char kStepVariable[] = "VELMO_CRASH_STEP";
constexpr char kEraseStep[] = "erasing";

// Removes one entry of the tree it is given, then dies: a crash in the middle of an erase.
class DyingEraser : public VQSecureEraserInterface
{
public:
    void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &) override { removeOneAndDie(path); }
    void securelyRemoveVaultEntry(const platform::ContainedFolder &vaultFolder, const QString &folderName,
                                  const QString &name, const ErrorBlock &) override
    {
        removeOneAndDie(vaultFolder.pathOf(folderName + QLatin1Char('/') + name));
    }

private:
    static void removeOneAndDie(const QString &path)
    {
        QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        if (it.hasNext())
            QFile::remove(it.next());
        ::kill(::getpid(), SIGKILL);
    }
};

struct CrashCase
{
    const char *step;
    VQHideOperation::Direction direction;
};

void PrintTo(const CrashCase &c, std::ostream *out)
{
    *out << (c.direction == VQHideOperation::Hide ? "hide-" : "unhide-") << c.step;
}

class HideCrashTest : public HidingFixture, public ::testing::WithParamInterface<CrashCase>
{
protected:
    // Runs the child to its death; false (with its output) when it did not die at the step.
    bool runChild(const CrashCase &c, QString *output)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kVaultVariable), vault->vaultPath());
        environment.insert(QString::fromLatin1(kDirectionVariable), QString::number(c.direction));
        environment.insert(QString::fromLatin1(kStepVariable), QString::fromLatin1(c.step));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=HideCrashChild.DISABLED_RunUntilKilled"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        const bool finished = child.waitForFinished(300000);
        *output = QString::fromUtf8(child.readAll());
        if (!finished)
            child.kill();
        return finished && child.exitStatus() == QProcess::CrashExit;
    }
};

} // namespace

TEST_P(HideCrashTest, LoadSettlesTheItemOneWayOrTheOther)
{
    const CrashCase &c = GetParam();
    if (c.direction == VQHideOperation::Unhide) {
        ASSERT_EQ(run(VQHideOperation::Hide)->resultState(), State::Done);
        item->setIsHidden(true);
    }
    item.reset();
    const QString folder = vault->vaultPath();
    vault->unload();

    QString output;
    ASSERT_TRUE(runChild(c, &output)) << output.toStdString();

    vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault && vault->openWithPassword(QString::fromLatin1(kPassword), &delegate));
    ASSERT_EQ(vault->items().size(), 1);
    item = vault->items().first();
    const bool atOrigin = QFileInfo::exists(origin);
    EXPECT_NE(atOrigin, item->isHidden()) << "at origin: " << atOrigin << ", hidden: " << item->isHidden();
    // Settled by the load itself: the doctor finds nothing to repair.
    vault->healthCheck();
    EXPECT_FALSE(vault->needTreatment());
    EXPECT_TRUE(isEmptyOrMissing(tempFolder()));
    EXPECT_TRUE(isEmptyOrMissing(vault->vaultPath() + QStringLiteral("/.VSETemp")));
    if (atOrigin) {
        EXPECT_EQ(readTree(origin), original);
        EXPECT_TRUE(isEmptyOrMissing(dataFolder()));
    } else {
        EXPECT_EQ(run(VQHideOperation::Unhide)->resultState(), State::Done);
        EXPECT_EQ(readTree(origin), original);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, HideCrashTest,
    ::testing::Values(CrashCase{VQItemHideOperation::kStepMovedToTransfer, VQHideOperation::Hide},
                      CrashCase{VQItemHideOperation::kStepEncrypting, VQHideOperation::Hide},
                      CrashCase{VQItemHideOperation::kStepEncrypted, VQHideOperation::Hide},
                      CrashCase{VQItemHideOperation::kStepBeforeCommit, VQHideOperation::Hide},
                      CrashCase{VQItemHideOperation::kStepAfterCommit, VQHideOperation::Hide},
                      CrashCase{kEraseStep, VQHideOperation::Hide},
                      CrashCase{VQItemHideOperation::kStepJournalRemoved, VQHideOperation::Hide},
                      CrashCase{VQItemHideOperation::kStepDecrypting, VQHideOperation::Unhide},
                      CrashCase{VQItemHideOperation::kStepDecrypted, VQHideOperation::Unhide},
                      CrashCase{VQItemHideOperation::kStepMovedBack, VQHideOperation::Unhide},
                      CrashCase{VQItemHideOperation::kStepJournalRemoved, VQHideOperation::Unhide}),
    [](const ::testing::TestParamInfo<CrashCase> &param) {
        return std::string(param.param.direction == VQHideOperation::Hide ? "Hide_" : "Unhide_") +
               param.param.step;
    });

// The child: opens the vault, runs the operation and dies at the step.
TEST(HideCrashChild, DISABLED_RunUntilKilled)
{
    const QString folder = qEnvironmentVariable(kVaultVariable);
    const auto direction = VQHideOperation::Direction(qEnvironmentVariableIntValue(kDirectionVariable));
    const QByteArray step = qgetenv(kStepVariable);
    ASSERT_FALSE(folder.isEmpty());
    vaulttest::RecordingDelegate delegate;
    VQVault::Ptr vault = VQVault::vaultAtURL(folder);
    ASSERT_TRUE(vault && vault->openWithPassword(QStringLiteral("correct horse"), &delegate));
    ASSERT_EQ(vault->items().size(), 1);
    VQItem::Ptr item = vault->items().first();
    if (step == kEraseStep)
        VQSecureEraserInterface::setSharedInstance(std::make_shared<DyingEraser>());
    auto operation = std::make_shared<VQItemHideOperation>(item, vault, direction);
    operation->setErrorsHandler(std::make_shared<RecordingErrorsHandler>());
    operation->setStepHook([&](const char *name) {
        if (step == name)
            ::kill(::getpid(), SIGKILL);
    });
    vaulttest::runOnWorker([&] { operation->start(); });
    ADD_FAILURE() << "the run ended without reaching " << step.constData() << " (result "
                  << operation->resultState() << ")";
}

namespace {
class TransferRecoveryTest : public HidingFixture
{
};
} // namespace

// What nobody accounts for is never erased: a transfer folder with a file and no journal stays, and
// the vault says it needs attention; an empty one and the eraser's staging leftovers go.
TEST_F(TransferRecoveryTest, UnaccountedCopiesStayAndMarkTheVault)
{
    const QString stray =
        tempFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString empty =
        tempFolder() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(testsupport::writeFile(stray + QStringLiteral("/someone.txt"), "whose?"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(
        testsupport::writeFile(vault->vaultPath() + QStringLiteral("/.VSETemp/old/leftover"), "plain"));
    item.reset();
    vault = reopen(vault);
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->needTreatment());
    EXPECT_EQ(testsupport::readFile(stray + QStringLiteral("/someone.txt")), QByteArray("whose?"));
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_TRUE(isEmptyOrMissing(vault->vaultPath() + QStringLiteral("/.VSETemp")));
}
