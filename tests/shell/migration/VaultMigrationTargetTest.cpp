// The import end to end over a real vault manager, item validator and hide manager: a file the
// previous version had hidden comes back out of its hiding folder and is hidden again in the primary
// vault; records any program could have written are judged as paths dropped on the window.

#include "shell/migration/VaultMigrationTarget.h"

#include "ArchiveFixtures.h"
#include "FileSystemTrace.h"
#include "VaultManagerTestSupport.h"
#include "engine/hiding/VQHideManager.h"
#include "engine/intake/VQItemValidator.h"
#include "shared/Localization.h"
#include "shell/migration/BaseVelmoLogic.h"
#include "shell/migration/MigrationAlert.h"
#include "shell/migration/VQMigrationAssistant.h"
#include "widgets/switch/SwitchItemBinding.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 60000;

// The crash child's arguments: the parent's folder (its home, vault and settings) and the place of
// the file whose hide the child dies at.
constexpr char kCrashRootVariable[] = "VELMO_IMPORT_CRASH_ROOT";
constexpr char kCrashPlaceVariable[] = "VELMO_IMPORT_CRASH_PLACE";

class VaultMigrationTargetTest : public registrytest::VaultManagerFixture
{
protected:
    void SetUp() override
    {
        VaultManagerFixture::SetUp();
        hideManager.setDelegate(&delegate);
        withPrimaryVault();
    }

    void TearDown() override
    {
        assistant.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // closed alerts
        VaultManagerFixture::TearDown();
    }

    QString home() const { return dir.file(QStringLiteral("home")); }

    void touch(const QString &path, const QByteArray &contents)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // An import assistant of this home's vaults that records the results it shows.
    void makeAssistant()
    {
        VQMigrationAssistant::Services s;
        s.home = home();
        s.settings = &settings;
        s.target = std::make_shared<shell::VaultMigrationTarget>(manager.get(), &hideManager);
        s.trackViewIfNeeded = [](const QString &) {};
        s.trackEvent = [](const QVariantMap &) {};
        assistant = std::make_unique<VQMigrationAssistant>(s);
        QObject::connect(assistant.get(), &VQMigrationAssistant::resultsShown,
                         [this](quint64 count, bool failed) {
                             results.append({count, failed});
                         });
    }

    // The data file of "Velmo" with `records`, and an import of it to its results; `offered` runs while
    // the offer is on screen.
    void import(const QList<shell::File> &records, const std::function<void()> &offered = {})
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFile()).absolutePath()));
        ASSERT_TRUE(data.saveFilesArrayToDisk(records, dataFile()));
        if (!assistant) {
            makeAssistant();
        } else if (assistant->migrationAlert()) {
            assistant->migrationAlert()->buttons().at(0)->click(); // OK of the last results
        }
        const qsizetype before = results.size();
        assistant->migrateFromVelmo1IfNeeded();
        ASSERT_TRUE(assistant->migrationAlert());
        if (offered)
            offered();
        assistant->migrationAlert()->buttons().at(0)->click();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return results.size() > before && !assistant->isRunning(); }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !hideManager.isProcessing(); }, kWaitMs));
    }

    QString dataFile() const { return data.pathForDataFileForApp(QStringLiteral("Velmo")); }

    VQItem::Ptr itemFrom(const QString &path) const
    {
        for (const VQItem::Ptr &item : manager->items()) {
            if (item->originPath() == path)
                return item;
        }
        return nullptr;
    }

    // Lets every hide through, or refuses them all.
    struct Delegate : registrytest::AllowingDelegate
    {
        bool allowItemHide(VQHideManager *, VQItem *, bool *) override { return !refuseHides; }
        std::atomic<bool> refuseHides{false};
    };

    Delegate delegate;
    shell::PreviousVersionData data{home()};
    QList<std::pair<quint64, bool>> results;
    VQHideManager hideManager{[] { return std::make_unique<platform::ManualTimer>(); }};
    std::unique_ptr<VQMigrationAssistant> assistant;
};

TEST_F(VaultMigrationTargetTest, ImportsIntoThePrimaryVaultAndHidesWhatWasHidden)
{
    const QString folder = home() + QStringLiteral("/Documents/old");
    const QString original = folder + QStringLiteral("/report.final.txt");
    const QString hidden = folder + QStringLiteral("/.SYS_INDEX/") +
                           BaseVelmoLogic::encryptFileName(QStringLiteral("report.final.txt"));
    const QString visible = folder + QStringLiteral("/Notes");
    touch(hidden, "hidden words");
    touch(visible, "visible words");
    // A record whose "OriginalPath" names another place than the hiding folder's: the item keeps the
    // place its file came back to, where an unhide can put it again.
    const QString other =
        folder + QStringLiteral("/.SYS_INDEX/") + BaseVelmoLogic::encryptFileName(QStringLiteral("other"));
    touch(other, "other words");
    import({migrationtest::record(hidden, original, 1), migrationtest::record(visible, visible, 0),
            migrationtest::record(other, home() + QStringLiteral("/Desktop/other"), 1)});

    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{3, false}}));
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
    ASSERT_EQ(manager->items().size(), 3);
    ASSERT_TRUE(itemFrom(folder + QStringLiteral("/other")));
    EXPECT_TRUE(itemFrom(folder + QStringLiteral("/other"))->isHidden());
    const VQItem::Ptr hiddenItem = itemFrom(original);
    ASSERT_TRUE(hiddenItem);
    EXPECT_TRUE(hiddenItem->isHidden());
    EXPECT_FALSE(QFileInfo::exists(original));
    EXPECT_FALSE(QFileInfo::exists(hidden));
    const VQItem::Ptr visibleItem = itemFrom(visible);
    ASSERT_TRUE(visibleItem);
    EXPECT_FALSE(visibleItem->isHidden());
    EXPECT_TRUE(QFileInfo::exists(visible));
}

// Records any program could have written: each is judged as a path dropped on the window before
// anything moves. The refused ones stay in the data file, untouched on disk, and are reported as
// not imported; a plain file that a record merely calls hidden comes in as a visible item.
TEST_F(VaultMigrationTargetTest, HostileRecordsAreRefusedAndKeptWhileTheOthersComeIn)
{
    using migrationtest::record;
    const QString folder = home() + QStringLiteral("/Documents/old");
    const auto hiddenFile = [&](const QString &name) {
        const QString hidden =
            folder + QStringLiteral("/.SYS_INDEX/") + BaseVelmoLogic::encryptFileName(name);
        touch(hidden, name.toUtf8());
        return hidden;
    };
    const QString vault = documentsVault();
    const QString link = folder + QStringLiteral("/passwd");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), link));
    const QString secret = home() + QStringLiteral("/Desktop/secret.txt");
    touch(secret, "the user's own");
    const QString visible = folder + QStringLiteral("/Notes");
    touch(visible, "visible words");

    struct Case
    {
        const char *name;
        shell::File record;
    };
    const QString emptyOrigin = hiddenFile(QStringLiteral("empty.txt"));
    const QString relativeOrigin = hiddenFile(QStringLiteral("relative.txt"));
    const QString parentOrigin = hiddenFile(QStringLiteral("parent.txt"));
    const QString textlessOrigin = hiddenFile(QStringLiteral("number.txt"));
    const QString missingOrigin = hiddenFile(QStringLiteral("missing.txt"));
    shell::File numberOrigin = record(textlessOrigin, {}, 1);
    numberOrigin.setProperties([&] {
        QVariantMap properties = numberOrigin.properties();
        properties.insert(QStringLiteral("OriginalPath"), qint64(7));
        return properties;
    }());
    shell::File noOrigin = record(missingOrigin, {}, 1);
    noOrigin.setProperties([&] {
        QVariantMap properties = noOrigin.properties();
        properties.remove(QStringLiteral("OriginalPath"));
        return properties;
    }());
    const Case refused[] = {
        {"the vault's index",
         record(vault + QStringLiteral("/tabula"), vault + QStringLiteral("/tabula"), 0)},
        {"the vault's key file", record(vault + QStringLiteral("/one"), vault + QStringLiteral("/one"), 0)},
        {"the vault folder", record(vault, vault, 1)},
        {"the home folder", record(home(), home(), 0)},
        {"a link", record(link, link, 0)},
        {"an empty origin", record(emptyOrigin, QString(), 1)},
        {"a relative origin", record(relativeOrigin, QStringLiteral("old/relative.txt"), 1)},
        {"an origin with ..", record(parentOrigin, folder + QStringLiteral("/../parent.txt"), 1)},
        {"an origin that is not text", numberOrigin},
        {"no origin", noOrigin},
    };
    QList<shell::File> records;
    for (const Case &c : refused)
        records.append(c.record);
    records.append(record(secret, secret, 1));
    records.append(record(visible, visible, 0));
    import(records);

    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{2, true}}));
    const std::optional<QList<shell::File>> left = data.readFilesInfoFileAtPath(dataFile());
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), std::size(refused));
    const QList<VQMigrationAssistant::NotImported> notImported = assistant->notImported();
    ASSERT_EQ(notImported.size(), std::size(refused));
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(refused[i].name);
        const QString path = refused[i].record.path();
        EXPECT_EQ(left->at(qsizetype(i)).path(), path);
        EXPECT_EQ(notImported.at(qsizetype(i)).path, path);
        EXPECT_FALSE(notImported.at(qsizetype(i)).reason.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(path) || QFileInfo(path).isSymLink()); // nothing moved
    }
    // Only the two plain records became items, both visible where they are.
    ASSERT_EQ(manager->items().size(), 2);
    const VQItem::Ptr secretItem = itemFrom(secret);
    ASSERT_TRUE(secretItem);
    EXPECT_FALSE(secretItem->isHidden());
    EXPECT_TRUE(QFileInfo::exists(secret));
    ASSERT_TRUE(itemFrom(visible));
    EXPECT_TRUE(registrytest::opensWith(vault, registrytest::kPassword));

    // With the home folder refused, a hide from the window is not refused for it.
    VQItemValidator::Refusals refusals;
    const QString later = home() + QStringLiteral("/Desktop/later.txt");
    touch(later, "later");
    EXPECT_EQ(VQItemValidator(manager.get()).validateItemURLs({later}, nullptr, false, &refusals).size(), 1);
}

// A data file that no import of this program left (anyone who can write the home folder can write
// one) is not taken up at a start: nothing is hidden, moved or asked, whatever it claims was taken out
// of hiding. Imported from the offer, the places no import takes are refused with their reasons: a
// link, a hiding folder reached through a link, another account's file, the program itself.
TEST_F(VaultMigrationTargetTest, AForgedDataFileIsOnlyOfferedAndItsStrangersAreRefused)
{
    using migrationtest::record;
    const QString folder = home() + QStringLiteral("/Documents/old");
    const QString plain = folder + QStringLiteral("/plain.txt");
    touch(plain, "the user's own");
    shell::File claimed = record(folder + QStringLiteral("/.SYS_INDEX/nialp.txt"), plain, 1);
    claimed.setMovedOutOfHidingTo(plain);
    const QString link = folder + QStringLiteral("/link.txt");
    ASSERT_TRUE(QFile::link(plain, link));
    const QString real = home() + QStringLiteral("/Documents/real");
    touch(real + QStringLiteral("/.SYS_INDEX/eno.txt"), "through a link");
    const QString linked = home() + QStringLiteral("/Documents/linked");
    ASSERT_TRUE(QFile::link(real, linked));
    // The system's own account's file (a system place as well, for a test run as that account).
    const QString account = QStringLiteral("/etc/hostname");
    if (!QFileInfo::exists(account))
        GTEST_SKIP() << "no file at " << account.toStdString();
    shell::File otherAccount = record(QStringLiteral("/etc/.SYS_INDEX/emantsoh"), account, 1);
    otherAccount.setMovedOutOfHidingTo(account);
    const QString program = QCoreApplication::applicationFilePath();
    const QList<shell::File> strangers{
        record(link, link, 0),
        record(linked + QStringLiteral("/.SYS_INDEX/eno.txt"), linked + QStringLiteral("/one.txt"), 1),
        otherAccount,
        record(program, program, 0),
    };
    QList<shell::File> records{claimed};
    records.append(strangers);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFile()).absolutePath()));
    ASSERT_TRUE(data.saveFilesArrayToDisk(records, dataFile()));
    QFile written(dataFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();

    makeAssistant();
    assistant->settleImportedDataFiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !assistant->isRunning(); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(assistant->isRunning());
    EXPECT_FALSE(assistant->migrationAlert());
    EXPECT_TRUE(manager->items().isEmpty());
    EXPECT_FALSE(hideManager.isProcessing());
    QFile after(dataFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_TRUE(QFileInfo::exists(real + QStringLiteral("/.SYS_INDEX/eno.txt")));

    import(records);
    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{1, true}}));
    const QList<VQMigrationAssistant::NotImported> notImported = assistant->notImported();
    ASSERT_EQ(notImported.size(), strangers.size());
    for (qsizetype i = 0; i < strangers.size(); ++i) {
        SCOPED_TRACE(strangers.at(i).path().toStdString());
        EXPECT_EQ(notImported.at(i).path, strangers.at(i).path());
        EXPECT_FALSE(notImported.at(i).reason.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(real + QStringLiteral("/.SYS_INDEX/eno.txt"))) << "moved through a link";
    EXPECT_FALSE(QFileInfo::exists(real + QStringLiteral("/one.txt")));
    EXPECT_TRUE(QFileInfo::exists(account));
    ASSERT_EQ(manager->items().size(), 1);
    EXPECT_EQ(manager->items().at(0)->originPath(), plain);
}

// A record counts as imported only when its item is in the state it asked for: after a hide that
// failed, the next import finishes that hide, and reports the record as not imported while it fails.
TEST_F(VaultMigrationTargetTest, ASecondImportAfterAFailedHideFinishesItOrReportsIt)
{
    const QString folder = home() + QStringLiteral("/Documents/old");
    const QString original = folder + QStringLiteral("/report.txt");
    const QString hidden = folder + QStringLiteral("/.SYS_INDEX/") +
                           BaseVelmoLogic::encryptFileName(QStringLiteral("report.txt"));
    touch(hidden, "hidden words");
    delegate.refuseHides = true;
    import({migrationtest::record(hidden, original, 1)});
    EXPECT_EQ(results.last(), std::make_pair(quint64(0), true));
    std::optional<QList<shell::File>> left = data.readFilesInfoFileAtPath(dataFile());
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1);
    EXPECT_EQ(left->at(0).path(), original); // moved back out of hiding, and said so
    EXPECT_EQ(left->at(0).movedOutOfHidingTo(), original);
    ASSERT_TRUE(itemFrom(original));
    EXPECT_FALSE(itemFrom(original)->isHidden());

    // The listed item is still visible: not imported, and kept.
    import(*left);
    EXPECT_EQ(results.last(), std::make_pair(quint64(0), true));
    left = data.readFilesInfoFileAtPath(dataFile());
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 1);
    EXPECT_EQ(manager->items().size(), 1);

    // Once hides go through, the import finishes the hide and the data file goes.
    delegate.refuseHides = false;
    import(*left);
    EXPECT_EQ(results.last(), std::make_pair(quint64(1), false));
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
    ASSERT_EQ(manager->items().size(), 1);
    EXPECT_TRUE(itemFrom(original)->isHidden());
    EXPECT_FALSE(QFileInfo::exists(original));
}

// A power cut after the move out of hiding can leave the file under both names (one file, two links,
// once the file system replays its log); the data file says where it went. The name in the hiding
// folder is the move already made: it goes, and the file is hidden from its place, whole.
TEST_F(VaultMigrationTargetTest, AFileLeftUnderBothNamesByAPowerCutIsHiddenFromItsPlace)
{
    const QString folder = home() + QStringLiteral("/Documents/old");
    const QString original = folder + QStringLiteral("/report.txt");
    const QString hidden = folder + QStringLiteral("/.SYS_INDEX/") +
                           BaseVelmoLogic::encryptFileName(QStringLiteral("report.txt"));
    touch(hidden, "hidden words");
    ASSERT_EQ(::link(QFile::encodeName(hidden).constData(), QFile::encodeName(original).constData()), 0);
    shell::File record = migrationtest::record(hidden, original, 1);
    record.setMovedOutOfHidingTo(original);
    import({record});

    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{1, false}}));
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
    EXPECT_FALSE(QFileInfo::exists(hidden));
    EXPECT_FALSE(QFileInfo::exists(original));
    const VQItem::Ptr item = itemFrom(original);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isHidden());
    // The user's words are in the vault: an unhide brings them back.
    std::atomic<bool> done{false};
    hideManager.unhideItems({item}, {}, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load() && !hideManager.isProcessing(); }, kWaitMs));
    EXPECT_FALSE(item->isHidden());
    QFile back(original);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("hidden words"));
}

// Each item the import adds gets a row as soon as its vault lists it, as in the window: the row's switch
// follows its item through the hide the import runs, and ends showing the item's real state, with no
// cancel button for a hide that is over. A plain file whose record said hidden comes in visible, and
// the results say how many did.
TEST_F(VaultMigrationTargetTest, RowsFollowTheImportedItemsAndTheResultsNameWhatCameInVisible)
{
    shared::installTranslations();
    const QString folder = home() + QStringLiteral("/Documents/old");
    QList<shell::File> records;
    QStringList hiddenOrigins;
    for (const QString name :
         {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")}) {
        const QString hidden =
            folder + QStringLiteral("/.SYS_INDEX/") + BaseVelmoLogic::encryptFileName(name);
        touch(hidden, name.toUtf8());
        hiddenOrigins.append(folder + QLatin1Char('/') + name);
        records.append(migrationtest::record(hidden, hiddenOrigins.last(), 1));
    }
    QStringList plainOrigins;
    for (const QString name : {QStringLiteral("plain.txt"), QStringLiteral("other plain.txt")}) {
        plainOrigins.append(home() + QStringLiteral("/Desktop/") + name);
        touch(plainOrigins.last(), "in plain sight");
        records.append(migrationtest::record(plainOrigins.last(), plainOrigins.last(), 1));
    }

    struct Row
    {
        std::unique_ptr<QLabel> status = std::make_unique<QLabel>();
        std::unique_ptr<VQSwitchButton> button = std::make_unique<VQSwitchButton>();
    };
    std::map<const VQItem *, Row> rows;
    QObject rowsShown; // goes before the rows
    const VQVault::Ptr vault = manager->defaultVault();
    ASSERT_TRUE(vault);
    QObject::connect(vault.get(), &platform::ObservableObject::valuesDidChange, &rowsShown,
                     [&](auto, const auto &, const QByteArray &key) {
                         if (key != "items")
                             return;
                         for (const VQItem::Ptr &item : vault->items()) {
                             if (rows.count(item.get()))
                                 continue;
                             Row &row = rows[item.get()];
                             row.button->setStatusLabel(row.status.get());
                             new widgets::SwitchItemBinding(row.button.get(), item.get());
                         }
                     });
    // VELMO_SCREENSHOT_DIR keeps a picture of the offer and of the results.
    const auto keepPicture = [this](const QString &name) {
        if (qEnvironmentVariableIsSet("VELMO_SCREENSHOT_DIR") && assistant->migrationAlert())
            assistant->migrationAlert()->grab().save(qEnvironmentVariable("VELMO_SCREENSHOT_DIR") +
                                                     QLatin1Char('/') + name);
    };
    import(records, [&] { keepPicture(QStringLiteral("import-offer.png"));
});
keepPicture(QStringLiteral("import-results.png"));

EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{5, false}}));
ASSERT_EQ(rows.size(), 5u);
const auto expectRow = [&](const QString &origin, bool hidden) {
    SCOPED_TRACE(origin.toStdString());
    const VQItem::Ptr item = itemFrom(origin);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->isHidden(), hidden);
    const VQSwitchButton &button = *rows.at(item.get()).button;
    const QLabel &status = *rows.at(item.get()).status;
    const QString expected = hidden ? QStringLiteral("Hidden") : QStringLiteral("Visible");
    EXPECT_TRUE(QTest::qWaitFor([&] { return status.text() == expected; }, kWaitMs))
        << status.text().toStdString();
    EXPECT_EQ(button.isItemHidden(), hidden);
    EXPECT_FALSE(button.isProcessing()) << "the cancel button of a hide that is over";
    EXPECT_FALSE(button.isWaiting());
    EXPECT_FALSE(button.isProgressAreaShown());
};
for (const QString &origin : std::as_const(hiddenOrigins))
    expectRow(origin, true);
for (const QString &origin : std::as_const(plainOrigins))
    expectRow(origin, false);

ASSERT_TRUE(assistant->migrationAlert());
EXPECT_TRUE(assistant->migrationAlert()->informativeText().contains(
    QStringLiteral("2 files recorded as hidden came in visible, not being in a hiding folder.")))
    << assistant->migrationAlert()->informativeText().toStdString();
} // namespace

// The names of three files the previous version hid in one folder, in the order of their records.
const QStringList kHiddenNames{QStringLiteral("one.txt"), QStringLiteral("two.txt"),
                               QStringLiteral("three.txt")};

// Each file leaves its hiding folder right before its own hide, once the hide of the one before it has
// ended: a cut leaves at most one file of the import out of hiding and not hidden again.
TEST_F(VaultMigrationTargetTest, EachFileLeavesHidingRightBeforeItsOwnHide)
{
    const QString folder = home() + QStringLiteral("/Documents/old");
    QList<shell::File> records;
    for (const QString &name : kHiddenNames) {
        const QString hidden =
            folder + QStringLiteral("/.SYS_INDEX/") + BaseVelmoLogic::encryptFileName(name);
        touch(hidden, name.toUtf8());
        records.append(migrationtest::record(hidden, folder + QLatin1Char('/') + name, 1));
    }
    const testsupport::FileSystemTrace trace;
    import(records);
    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{3, false}}));
    const QString all = trace.lines().join(QLatin1Char('\n'));
    int previousHide = -1;
    for (const shell::File &record : std::as_const(records)) {
        SCOPED_TRACE(record.originalPath().toStdString());
        // Out of hiding, then the hide's own move of the file from its place into the vault.
        const int out = trace.find(QStringLiteral("move %1 -> %2").arg(record.path(), record.originalPath()));
        ASSERT_GE(out, 0) << qPrintable(all);
        const int hide = trace.find(QStringLiteral("move %1 -> ").arg(record.originalPath()), out + 1);
        ASSERT_GT(hide, out) << qPrintable(all);
        EXPECT_GT(out, previousHide) << "left hiding before the file before it was hidden\n"
                                     << qPrintable(all);
        previousHide = hide;
        EXPECT_TRUE(itemFrom(record.originalPath()) && itemFrom(record.originalPath())->isHidden());
    }
}

// The import run of the crash child, to its death: the hide manager is asked to hide while the file
// at the given place lies there, out of hiding.
class DyingTarget : public shell::MigrationTarget
{
public:
    DyingTarget(std::shared_ptr<shell::MigrationTarget> target, QString place)
        : m_target(std::move(target))
        , m_place(std::move(place))
    {}
    Admission admit(const QString &path, const VaultPtr &proposed,
                    const std::atomic<bool> &cancelled) override
    {
        return m_target->admit(path, proposed, cancelled);
    }
    ListedStates listedStates() override { return m_target->listedStates(); }
    void hideItems(const QList<ItemPtr> &items, std::function<void()> completion) override
    {
        if (QFileInfo::exists(m_place))
            ::kill(::getpid(), SIGKILL);
        m_target->hideItems(items, std::move(completion));
    }

private:
    std::shared_ptr<shell::MigrationTarget> m_target;
    QString m_place;
};

// Run as a child by the test below: the parent's primary vault unlocked and loaded, and the import of
// the parent's data file until the child is killed.
TEST_F(VaultMigrationTargetTest, DISABLED_ImportChildUntilKilled)
{
    const QString root = qEnvironmentVariable(kCrashRootVariable);
    ASSERT_FALSE(root.isEmpty());
    platform::Settings parentSettings(root + QStringLiteral("/settings.ini"));
    VQVaultManager::Services s = services();
    s.settings = &parentSettings;
    s.documentsDefaultVaultURL = root + QStringLiteral("/home/Documents/MyVault.vvault");
    s.legacyDefaultVaultURL = root + QStringLiteral("/home/Library/.depot/default.vvault");
    manager.reset();
    VQVault::unloadDefaultVault();
    manager = std::make_unique<VQVaultManager>(s);
    ASSERT_TRUE(manager->validateDefaultPassword(registrytest::kPassword));
    ASSERT_TRUE(manager->loadAllVaults());

    VQMigrationAssistant::Services a;
    a.home = root + QStringLiteral("/home");
    a.settings = &parentSettings;
    a.target = std::make_shared<DyingTarget>(
        std::make_shared<shell::VaultMigrationTarget>(manager.get(), &hideManager),
        qEnvironmentVariable(kCrashPlaceVariable));
    a.trackViewIfNeeded = [](const QString &) {};
    a.trackEvent = [](const QVariantMap &) {};
    assistant = std::make_unique<VQMigrationAssistant>(a);
    assistant->migrateFromVelmo1IfNeeded();
    ASSERT_TRUE(assistant->migrationAlert());
    assistant->migrationAlert()->buttons().at(0)->click();
    EXPECT_FALSE(QTest::qWaitFor([] { return false; }, 5 * kWaitMs));
    FAIL() << "the import ran to its end";
}

// An import killed between a file's move out of hiding and its hide: the next start, after the
// unlock, takes the whole import up, with nothing asked of the user: the file left out of hiding is
// hidden again, those not reached come out of hiding and are hidden too, and the data file goes. Its
// alert tells the import as finished only then.
TEST_F(VaultMigrationTargetTest, AnImportKilledInTheMiddleIsFinishedAtTheNextStart)
{
    struct Case
    {
        const char *name;
        qsizetype killedAt; // the record whose hide the child dies at
    };
    const QString folder = home() + QStringLiteral("/Documents/old");
    for (const Case c : {Case{"at the hide of the first file", 0}, Case{"at the hide of the second file", 1},
                         Case{"at the hide of the last file", 2}}) {
        SCOPED_TRACE(c.name);
        assistant.reset();
        manager.reset();
        VQVault::unloadDefaultVault();
        ASSERT_TRUE(QDir(documentsVault()).removeRecursively());
        ASSERT_TRUE(QDir(folder).removeRecursively());
        withPrimaryVault();
        QList<shell::File> records;
        for (const QString &name : kHiddenNames) {
            const QString hidden =
                folder + QStringLiteral("/.SYS_INDEX/") + BaseVelmoLogic::encryptFileName(name);
            touch(hidden, name.toUtf8());
            records.append(migrationtest::record(hidden, folder + QLatin1Char('/') + name, 1));
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFile()).absolutePath()));
        ASSERT_TRUE(data.saveFilesArrayToDisk(records, dataFile()));
        manager.reset();
        VQVault::unloadDefaultVault();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kCrashRootVariable), dir.path());
        environment.insert(QString::fromLatin1(kCrashPlaceVariable), records.at(c.killedAt).originalPath());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=VaultMigrationTargetTest.DISABLED_ImportChildUntilKilled"),
             QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(300000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
        // Killed inside the span: the file it died at lies in plain view.
        ASSERT_TRUE(QFileInfo::exists(records.at(c.killedAt).originalPath()));

        // The next start and the unlock.
        restart();
        ASSERT_TRUE(manager->validateDefaultPassword(registrytest::kPassword));
        ASSERT_TRUE(manager->loadAllVaults());
        platform::Settings settingsAfterCut(dir.file(QStringLiteral("settings.ini")));
        VQMigrationAssistant::Services s;
        s.home = home();
        s.settings = &settingsAfterCut;
        s.target = std::make_shared<shell::VaultMigrationTarget>(manager.get(), &hideManager);
        s.trackViewIfNeeded = [](const QString &) {};
        s.trackEvent = [](const QVariantMap &) {};
        assistant = std::make_unique<VQMigrationAssistant>(s);
        assistant->settleImportedDataFiles();

        // Every file is hidden again, from its place, with its words in the vault.
        const auto hiddenFromItsPlace = [&] {
            for (const shell::File &record : std::as_const(records)) {
                const VQItem::Ptr item = itemFrom(record.originalPath());
                if (QFileInfo::exists(record.originalPath()) || !item || !item->isHidden())
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return hiddenFromItsPlace() && !assistant->isRunning() && !hideManager.isProcessing() &&
                       assistant->migrationAlert() && assistant->migrationAlert()->buttons().size() == 1;
            },
            kWaitMs));
        for (qsizetype i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(records.at(i).originalPath().toStdString());
            EXPECT_FALSE(QFileInfo::exists(records.at(i).originalPath())) << "in plain view";
            EXPECT_FALSE(QFileInfo::exists(records.at(i).path())) << "in hiding";
        }
        EXPECT_FALSE(QFileInfo::exists(dataFile()));
        ASSERT_TRUE(assistant->migrationAlert());
        EXPECT_EQ(assistant->migrationAlert()->messageText(), QStringLiteral("Import finished"));
        // The words of the file the child died at come back with an unhide.
        const VQItem::Ptr item = itemFrom(records.at(c.killedAt).originalPath());
        ASSERT_TRUE(item);
        std::atomic<bool> done{false};
        hideManager.unhideItems({item}, {}, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.load() && !hideManager.isProcessing(); }, kWaitMs));
        QFile back(records.at(c.killedAt).originalPath());
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), kHiddenNames.at(c.killedAt).toUtf8());
    }
}

} // namespace
