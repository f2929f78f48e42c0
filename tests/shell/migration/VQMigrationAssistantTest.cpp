#include "shell/migration/VQMigrationAssistant.h"

#include "ArchiveFixtures.h"
#include "FileSystemTrace.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"
#include "shared/DialogAtLock.h"
#include "shell/migration/BaseVelmoLogic.h"
#include "shell/migration/ImportMark.h"
#include "shell/migration/MigrationAlert.h"
#include "shell/migration/MigrationTarget.h"
#include "shell/migration/PasswordSheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

using migrationtest::record;
using shell::File;
using shell::MigrationTarget;
using shell::PreviousVersionData;

namespace {

constexpr int kWaitMs = 30000;

// The vaults and the hide manager with scripted answers. Hides end on a thread of their own, as the
// hide manager's do; a path in `failHides` is not hidden.
class FakeTarget : public MigrationTarget
{
public:
    class FakeItem : public Item
    {
    public:
        bool isHidden() const override { return hidden; }
        std::atomic<bool> hidden{false};
        QString addedPath;
    };

    class FakeVault : public Vault
    {
    public:
        explicit FakeVault(FakeTarget *target)
            : m_target(target)
        {}
        ItemPtr addItem(const QString &path, quint64, bool) override
        {
            EXPECT_TRUE(platform::isMainThread());
            {
                std::lock_guard lock(m_target->mutex);
                m_target->added.append(path);
            }
            if (m_target->onAdd)
                m_target->onAdd(path);
            if (m_target->failAdds.contains(path))
                return nullptr;
            auto item = std::make_shared<FakeItem>();
            item->addedPath = path;
            std::lock_guard lock(m_target->mutex);
            m_target->items.append(item);
            return item;
        }

    private:
        FakeTarget *m_target;
    };

    ~FakeTarget() override
    {
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
    }

    Admission admit(const QString &path, const VaultPtr &, const std::atomic<bool> &cancelled) override
    {
        if (onLookUp)
            onLookUp(path, cancelled);
        std::lock_guard lock(mutex);
        lookedUp.append(path);
        Admission admission;
        admission.path = path;
        for (const std::shared_ptr<FakeItem> &item : listed) {
            if (item->addedPath == path) {
                admission.existing = item;
                admission.refusal = QStringLiteral("listed");
                return admission;
            }
        }
        if (noVault.contains(path))
            admission.refusal = QStringLiteral("no vault");
        else
            admission.vault = std::make_shared<FakeVault>(this);
        return admission;
    }

    // An item listed before the import, visible or hidden.
    void list(const QString &path, bool hidden)
    {
        auto item = std::make_shared<FakeItem>();
        item->addedPath = path;
        item->hidden = hidden;
        listed.append(item);
    }

    ListedStates listedStates() override
    {
        std::lock_guard lock(mutex);
        QHash<QString, bool> states;
        for (const std::shared_ptr<FakeItem> &item : listed)
            states.insert(item->addedPath, item->hidden);
        return [states](const QString &path) -> std::optional<bool> {
            return states.contains(path) ? std::optional<bool>(states.value(path)) : std::nullopt;
        };
    }

    void hideItems(const QList<ItemPtr> &batch, std::function<void()> completion) override
    {
        QThread *thread = QThread::create([this, batch, completion] {
            for (const ItemPtr &item : batch) {
                auto *fake = static_cast<FakeItem *>(item.get());
                fake->hidden = !failHides.contains(fake->addedPath);
            }
            completion();
        });
        {
            std::lock_guard lock(mutex);
            ++batches;
            threads.append(thread);
        }
        thread->start();
    }

    mutable std::mutex mutex;
    QStringList noVault, failAdds, failHides;
    QStringList added, lookedUp;
    QList<std::shared_ptr<FakeItem>> items, listed;
    std::function<void(const QString &)> onAdd; // main thread, while an item is added
    // The run's thread, as a record's place is judged.
    std::function<void(const QString &, const std::atomic<bool> &cancelled)> onLookUp;
    int batches = 0;
    QList<QThread *> threads;
};

class MigrationAssistantTest : public ::testing::Test
{
public: // the case tables below arrange through a reference to the fixture
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(filesDir()));
    }

    void TearDown() override
    {
        assistant.reset();
        // The alerts closed during the test are deleted by the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString filesDir() const { return home.path() + QStringLiteral("/files"); }
    QString file(const QString &name) const { return filesDir() + QLatin1Char('/') + name; }
    QString dataFile(const QString &product) const { return data.pathForDataFileForApp(product); }

    void touch(const QString &path, const QByteArray &contents = "x")
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }

    // A file hidden the previous version's way: its record, and the file in the hiding folder.
    File hiddenRecord(const QString &name)
    {
        const QString original = file(name);
        const QString hidden =
            filesDir() + QStringLiteral("/.SYS_INDEX/") + BaseVelmoLogic::encryptFileName(name);
        touch(hidden, name.toUtf8());
        return record(hidden, original, 1);
    }

    // A hidden record as the import keeps it before its file moves: with the place the file goes to.
    static File marked(File record)
    {
        record.setMovedOutOfHidingTo(BaseVelmoLogic::constructOriginalFullFileName(record.path()));
        return record;
    }

    File visibleRecord(const QString &name)
    {
        touch(file(name));
        return record(file(name), file(name), 0);
    }

    void writeData(const QString &product, const QList<File> &records)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFile(product)).absolutePath()));
        ASSERT_TRUE(data.saveFilesArrayToDisk(records, dataFile(product)));
    }

    void setPassword(const QString &product, const QString &password)
    {
        plist_t root = plist_new_dict();
        plist_dict_set_item(root, "UPW", plist_new_bool(1));
        plist_dict_set_item(root, "Password",
                            plist_new_string(PreviousVersionData::cypher(password).toUtf8().constData()));
        const QByteArray bytes = shell::binaryPropertyList(root);
        plist_free(root);
        const QString path =
            data.preferencesPathForIdentifier(PreviousVersionData::identifierForApp(product));
        touch(path, bytes);
    }

    VQMigrationAssistant &make()
    {
        VQMigrationAssistant::Services s;
        s.home = home.path();
        s.settings = &settings;
        s.target = target;
        s.dataFileStep = dataFileStep;
        s.askPassword = [this](const QString &product, QWidget *) -> std::optional<QString> {
            askedFor.append(product);
            if (answers.isEmpty())
                return std::nullopt;
            return answers.takeFirst();
        };
        s.trackViewIfNeeded = [](const QString &) {};
        s.trackEvent = [this](const QVariantMap &event) {
            events.append(event.value(QStringLiteral("ea")).toString() + QLatin1Char('/') +
                          event.value(QStringLiteral("el")).toString());
        };
        assistant = std::make_unique<VQMigrationAssistant>(s);
        QObject::connect(assistant.get(), &VQMigrationAssistant::resultsShown,
                         [this](quint64 count, bool failed) {
                             results.append({count, failed});
                         });
        return *assistant;
    }

    // Offer, Migrate Data, and the wait for the run and its hides to end.
    void runImport()
    {
        VQMigrationAssistant &a = assistant ? *assistant : make();
        a.migrateFromVelmo1IfNeeded();
        ASSERT_TRUE(a.migrationAlert());
        a.migrationAlert()->buttons().at(0)->click();
        waitForTheEnd();
    }

    void waitForTheEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !assistant->isRunning() && !results.isEmpty(); }, kWaitMs));
        // The hide completions, and the results they may still show.
        QTest::qWait(0);
        for (QThread *thread : target->threads)
            ASSERT_TRUE(thread->wait(kWaitMs));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::optional<QList<File>> readData(const QString &product) const
    {
        return data.readFilesInfoFileAtPath(dataFile(product));
    }

    // The import's alerts on screen.
    static int visibleAlerts()
    {
        int visible = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            visible += qobject_cast<shell::MigrationAlert *>(widget) && widget->isVisible() ? 1 : 0;
        return visible;
    }

    QStringList resultTexts() const
    {
        const shell::MigrationAlert *alert = assistant->migrationAlert();
        return alert ? QStringList{alert->messageText(), alert->informativeText()} : QStringList{};
    }

    QTemporaryDir home;
    PreviousVersionData data{home.path()};
    platform::Settings settings{home.path() + QStringLiteral("/settings.ini")};
    std::shared_ptr<FakeTarget> target = std::make_shared<FakeTarget>();
    std::unique_ptr<VQMigrationAssistant> assistant;
    std::function<void(const QString &, VQMigrationAssistant::DataFileStep)> dataFileStep;
    QStringList answers, askedFor, events;
    QList<std::pair<quint64, bool>> results;
};

TEST_F(MigrationAssistantTest, WithoutOldDataNothingIsOffered)
{
    make();
    EXPECT_FALSE(assistant->isVelmo1DataPresent());
    EXPECT_FALSE(assistant->isQuarnestDataPresent());
    EXPECT_EQ(assistant->velmo1Name(), QStringLiteral("Quarnest"));
    assistant->migrateFromVelmo1IfNeeded();
    EXPECT_FALSE(assistant->migrationAlert());
}

TEST_F(MigrationAssistantTest, BothFilesAreImportedVelmoFirstUnderTheJointName)
{
    writeData(QStringLiteral("Quarnest"), {visibleRecord(QStringLiteral("q.txt"))});
    writeData(QStringLiteral("Velmo"), {visibleRecord(QStringLiteral("v.txt"))});
    setPassword(QStringLiteral("Velmo"), QStringLiteral("one"));
    setPassword(QStringLiteral("Quarnest"), QStringLiteral("two"));
    answers = {QStringLiteral("one"), QStringLiteral("two")};
    make();
    EXPECT_EQ(assistant->velmo1Name(), QStringLiteral("Quarnest and Velmo"));
    assistant->migrateFromVelmo1IfNeeded();
    ASSERT_TRUE(assistant->migrationAlert());
    EXPECT_TRUE(assistant->migrationAlert()->messageText().contains(QStringLiteral("Quarnest and Velmo")));
    // The menu command while the offer is up only brings it forward.
    shell::MigrationAlert *offer = assistant->migrationAlert();
    assistant->migrateFromVelmo1IfNeeded();
    EXPECT_EQ(assistant->migrationAlert(), offer);

    offer->buttons().at(0)->click();
    waitForTheEnd();
    EXPECT_EQ(askedFor, (QStringList{QStringLiteral("Velmo"), QStringLiteral("Quarnest")}));
    EXPECT_EQ(target->added, (QStringList{file(QStringLiteral("v.txt")), file(QStringLiteral("q.txt"))}));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))));
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Quarnest"))));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.at(0), std::make_pair(quint64(2), false));
    EXPECT_TRUE(resultTexts().join(QLatin1Char(' ')).contains(QStringLiteral("Quarnest and Velmo")));
    EXPECT_TRUE(events.contains(QStringLiteral("Migration – Completed/Successfully")));
}

TEST_F(MigrationAssistantTest, AnEmptyArchiveIsDeletedWithNoFilesReported)
{
    writeData(QStringLiteral("Velmo"), {});
    runImport();
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.at(0), std::make_pair(quint64(0), false));
    EXPECT_EQ(resultTexts().value(1), QStringLiteral("Velmo had no files to import."));
    EXPECT_TRUE(events.contains(QStringLiteral("Migration – Completed/No items")));
    // The results took the place of the progress alert; OK closes them.
    EXPECT_EQ(visibleAlerts(), 1);
    assistant->migrationAlert()->buttons().at(0)->click();
    EXPECT_FALSE(assistant->migrationAlert());
    EXPECT_EQ(visibleAlerts(), 0);
}

TEST_F(MigrationAssistantTest, HiddenFilesComeBackOutOfHidingAndAreHiddenAgain)
{
    const File a = hiddenRecord(QStringLiteral("report.final.txt"));
    const File b = visibleRecord(QStringLiteral("Notes"));
    writeData(QStringLiteral("Velmo"), {a, b});
    runImport();
    EXPECT_EQ(target->added,
              (QStringList{file(QStringLiteral("report.final.txt")), file(QStringLiteral("Notes"))}));
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("report.final.txt"))));
    EXPECT_FALSE(QFileInfo::exists(a.path()));
    ASSERT_EQ(target->items.size(), 2);
    EXPECT_TRUE(target->items.at(0)->hidden);
    EXPECT_EQ(target->items.at(0)->addedPath, a.originalPath());
    EXPECT_EQ(target->batches, 1);
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))));
    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{2, false}}));
}

TEST_F(MigrationAssistantTest, RecordsThatAreNotImportedStayInTheDataFile)
{
    struct Case
    {
        const char *name;
        std::function<void(MigrationAssistantTest &, QList<File> &)> arrange;
        QList<int> kept; // indexes into the records
        bool pathsMoved; // kept hidden records carry the place they were moved back to
    };
    const Case cases[] = {
        {"missing on an unplugged drive",
         [](MigrationAssistantTest &, QList<File> &records) {
             records.insert(
                 1, record(QStringLiteral("/Volumes/Gone/x.txt"), QStringLiteral("/Volumes/Gone/x.txt"), 0));
             records.insert(
                 2, record(QStringLiteral("/media/user/Gone/y"), QStringLiteral("/media/user/Gone/y"), 1));
         },
         {1, 2},
         false},
        {"one hide failing",
         [](MigrationAssistantTest &t, QList<File> &) {
             t.target->failHides = {t.file(QStringLiteral("b.txt"))};
         },
         {1},
         true},
        {"no vault for the drive: nothing moves",
         [](MigrationAssistantTest &t, QList<File> &records) { t.target->noVault = {records.at(2).path()}; },
         {2},
         false},
        {"the place before hiding is taken: the move fails",
         [](MigrationAssistantTest &t, QList<File> &) {
             t.touch(t.file(QStringLiteral("a.txt")), "someone else's");
         },
         {0},
         false},
        {"the item cannot be added",
         [](MigrationAssistantTest &t, QList<File> &) {
             t.target->failAdds = {t.file(QStringLiteral("c.txt"))};
         },
         {2},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        target = std::make_shared<FakeTarget>();
        results.clear();
        QDir(filesDir()).removeRecursively();
        QList<File> records{hiddenRecord(QStringLiteral("a.txt")), hiddenRecord(QStringLiteral("b.txt")),
                            hiddenRecord(QStringLiteral("c.txt")), visibleRecord(QStringLiteral("d.txt"))};
        c.arrange(*this, records);
        writeData(QStringLiteral("Velmo"), records);
        runImport();

        const std::optional<QList<File>> left = readData(QStringLiteral("Velmo"));
        ASSERT_TRUE(left);
        ASSERT_EQ(left->size(), c.kept.size());
        for (qsizetype i = 0; i < c.kept.size(); ++i) {
            const File &before = records.at(c.kept.at(i));
            EXPECT_EQ(left->at(i).originalPath(), before.originalPath());
            EXPECT_EQ(left->at(i).path(), c.pathsMoved ? before.originalPath() : before.path());
            EXPECT_TRUE(QFileInfo::exists(left->at(i).path()) ||
                        left->at(i).path().startsWith(QLatin1String("/Volumes")) ||
                        left->at(i).path().startsWith(QLatin1String("/media")));
        }
        ASSERT_EQ(results.size(), 1);
        EXPECT_TRUE(results.at(0).second);
        EXPECT_TRUE(events.contains(QStringLiteral("Migration – Completed/Partially")));
    }
}

// A data file any program could have written: a hidden record moves only what lies in a hiding
// folder, reached with no link followed; anything else stays where it is and the record is kept.
TEST_F(MigrationAssistantTest, AHiddenRecordMovesNothingFromOutsideItsHidingFolder)
{
    struct Case
    {
        const char *name;
        std::function<QString(MigrationAssistantTest &)> arrange; // the record's path
        QString untouched;                                        // relative to the home folder
    };
    const Case cases[] = {
        {"a parent component leads out of the hiding folder",
         [](MigrationAssistantTest &t) -> QString {
             t.touch(t.filesDir() + QStringLiteral("/.SYS_INDEX/kept"));
             return t.filesDir() + QStringLiteral("/.SYS_INDEX/../mine.txt");
         },
         QStringLiteral("files/mine.txt")},
        {"the hiding folder is a link to another folder",
         [](MigrationAssistantTest &t) -> QString {
             EXPECT_TRUE(QDir().mkpath(t.filesDir()));
             EXPECT_TRUE(QFile::link(t.home.path() + QStringLiteral("/private"),
                                     t.filesDir() + QStringLiteral("/.SYS_INDEX")));
             return t.filesDir() + QStringLiteral("/.SYS_INDEX/") +
                    BaseVelmoLogic::encryptFileName(QStringLiteral("mine.txt"));
         },
         QStringLiteral("private/") + BaseVelmoLogic::encryptFileName(QStringLiteral("mine.txt"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        target = std::make_shared<FakeTarget>();
        results.clear();
        QDir(filesDir()).removeRecursively();
        QDir(home.path() + QStringLiteral("/private")).removeRecursively();
        const QString mine = home.path() + QLatin1Char('/') + c.untouched;
        touch(mine, "the user's own");
        const QString path = c.arrange(*this);
        const File hostile = record(path, BaseVelmoLogic::constructOriginalFullFileName(path), 1);
        writeData(QStringLiteral("Velmo"), {hostile});
        runImport();

        EXPECT_TRUE(QFileInfo::exists(mine));
        EXPECT_FALSE(QFileInfo::exists(hostile.originalPath())) << qPrintable(hostile.originalPath());
        EXPECT_TRUE(target->added.isEmpty());
        const std::optional<QList<File>> left = readData(QStringLiteral("Velmo"));
        ASSERT_TRUE(left);
        ASSERT_EQ(left->size(), 1);
        EXPECT_EQ(left->at(0).path(), path);
    }
}

// A record whose file is gone from the start-up volume leaves nothing to import, so the data file
// need not keep it; but nothing of it was imported either: it is reported as not found, and a run
// of such records alone ends with no files imported, not "Successfully".
TEST_F(MigrationAssistantTest, AMissingFileOnTheStartUpVolumeIsDoneButNotImported)
{
    const struct
    {
        const char *name;
        QList<File> records;
        quint64 imported;
        const char *label;
    } cases[] = {
        {"only gone", {record(file(QStringLiteral("gone")), file(QStringLiteral("gone")), 0)}, 0, "No items"},
        {"gone and present",
         {record(file(QStringLiteral("gone")), file(QStringLiteral("gone")), 0),
          visibleRecord(QStringLiteral("v.txt"))},
         1,
         "Successfully"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        target = std::make_shared<FakeTarget>();
        results.clear();
        events.clear();
        writeData(QStringLiteral("Velmo"), c.records);
        runImport();
        EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))));
        EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{c.imported, false}}));
        EXPECT_TRUE(events.contains(QStringLiteral("Migration – Completed/") + QLatin1String(c.label)))
            << qPrintable(events.join(QLatin1Char(',')));
        const QList<VQMigrationAssistant::NotImported> notImported = assistant->notImported();
        ASSERT_EQ(notImported.size(), 1);
        EXPECT_EQ(notImported.at(0).path, file(QStringLiteral("gone")));
        EXPECT_TRUE(notImported.at(0).reason.contains(QStringLiteral("not found")));
    }
}

TEST_F(MigrationAssistantTest, ARecordAlreadyInItsVaultIsNotAddedTwice)
{
    const File a = visibleRecord(QStringLiteral("a.txt"));
    writeData(QStringLiteral("Velmo"), {a, a});
    target->list(a.path(), false);
    runImport();
    EXPECT_TRUE(target->added.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))));
    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{2, false}}));
}

TEST_F(MigrationAssistantTest, CancelMidwayKeepsEveryRecordNotReached)
{
    QList<File> records;
    for (int i = 0; i < 6; ++i)
        records.append(hiddenRecord(QStringLiteral("f%1.txt").arg(i)));
    writeData(QStringLiteral("Velmo"), records);
    writeData(QStringLiteral("Quarnest"), {visibleRecord(QStringLiteral("q.txt"))});
    make();
    target->onAdd = [this](const QString &path) {
        if (path.endsWith(QLatin1String("f1.txt")))
            assistant->migrationAlert()->buttons().at(1)->click(); // Cancel while running
    };
    runImport();
    EXPECT_TRUE(assistant->isCancelled());
    EXPECT_EQ(target->added.size(), 2);
    // The two items added are still hidden; the records not reached stay, and Quarnest is untouched.
    const std::optional<QList<File>> left = readData(QStringLiteral("Velmo"));
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(left->at(i), marked(records.at(i + 2)));
    EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("Quarnest"))));
    ASSERT_FALSE(results.isEmpty());
    EXPECT_TRUE(results.first().second); // shown at once with errors
    EXPECT_LE(results.size(), 2);
}

// A lock withdraws an offer that is on screen, and stops a running import as Cancel does: the record
// on its way when the lock comes stays hidden where it was, and the results wait for the unlock.
TEST_F(MigrationAssistantTest, ALockStopsTheImportAndHoldsItsAlertsUntilTheUnlock)
{
    QList<File> records;
    for (int i = 0; i < 4; ++i)
        records.append(hiddenRecord(QStringLiteral("f%1.txt").arg(i)));
    writeData(QStringLiteral("Velmo"), records);
    make();
    assistant->migrateFromVelmo1IfNeeded();
    ASSERT_EQ(visibleAlerts(), 1);
    assistant->applicationDidLock();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(visibleAlerts(), 0);
    EXPECT_FALSE(assistant->migrationAlert());
    assistant->applicationDidUnlock();
    EXPECT_EQ(visibleAlerts(), 0); // the offer comes back through the menu only

    target->onLookUp = [this, second = records.at(1).path()](const QString &path, const std::atomic<bool> &) {
        if (path == second)
            platform::runOnMainQueueSync(assistant.get(), [this] { assistant->applicationDidLock(); });
    };
    assistant->migrateFromVelmo1IfNeeded();
    ASSERT_TRUE(assistant->migrationAlert());
    assistant->migrationAlert()->buttons().at(0)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !assistant->isRunning(); }, kWaitMs));
    for (QThread *thread : target->threads)
        ASSERT_TRUE(thread->wait(kWaitMs));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(target->added, QStringList{file(QStringLiteral("f0.txt"))});
    EXPECT_TRUE(QFileInfo::exists(records.at(1).path()));
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("f1.txt"))));
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(visibleAlerts(), 0);

    assistant->applicationDidUnlock();
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results.first().second);
    EXPECT_EQ(visibleAlerts(), 1);
    const std::optional<QList<File>> left = readData(QStringLiteral("Velmo"));
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(left->at(i), marked(records.at(i + 1)));
}

TEST_F(MigrationAssistantTest, AWrongPasswordIsAskedAgainAndCancelSkipsThatProduct)
{
    writeData(QStringLiteral("Velmo"), {visibleRecord(QStringLiteral("v.txt"))});
    setPassword(QStringLiteral("Velmo"), QStringLiteral("right"));
    answers = {QStringLiteral("wrong"), QStringLiteral("RIGHT"), QStringLiteral("right")};
    runImport();
    EXPECT_EQ(askedFor.size(), 3);
    EXPECT_EQ(target->added.size(), 1);

    // Cancel: the data file stays as it is, nothing is imported.
    writeData(QStringLiteral("Velmo"), {visibleRecord(QStringLiteral("w.txt"))});
    const QByteArray before = [&] {
        QFile f(dataFile(QStringLiteral("Velmo")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    askedFor.clear();
    results.clear();
    answers = {QStringLiteral("wrong")};                   // then Cancel
    assistant->migrationAlert()->buttons().at(0)->click(); // OK of the results
    runImport();
    EXPECT_EQ(askedFor.size(), 2);
    EXPECT_EQ(target->added.size(), 1);
    QFile after(dataFile(QStringLiteral("Velmo")));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(MigrationAssistantTest, ASecondFileWithOnlyFailuresIsKeptWhole)
{
    writeData(QStringLiteral("Velmo"), {visibleRecord(QStringLiteral("v.txt"))});
    const QList<File> onDrive{
        record(QStringLiteral("/Volumes/Drive/a"), QStringLiteral("/Volumes/Drive/a"), 1),
        record(QStringLiteral("/Volumes/Drive/b"), QStringLiteral("/Volumes/Drive/b"), 0)};
    writeData(QStringLiteral("Quarnest"), onDrive);
    runImport();
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))));
    const std::optional<QList<File>> left = readData(QStringLiteral("Quarnest"));
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, onDrive);
    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{1, true}}));
}

TEST_F(MigrationAssistantTest, AnUnreadableDataFileIsKeptAndReportedAsAnError)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not an archive", QByteArray("bplist00 not really an archive, but long enough for a trailer")},
        // An archive, but not of records: nothing in it is known, so none of it may go.
        {"an archive whose root holds no \"files\"",
         migrationtest::archiveWithObjects(
             [](plist_t objects) {
                 plist_array_append_item(objects, migrationtest::dictionaryInstance(2, {3}, {4})); // 1
                 plist_array_append_item(objects, migrationtest::classNode("NSDictionary"));       // 2
                 plist_array_append_item(objects, plist_new_string("settings"));                   // 3
                 plist_array_append_item(objects, plist_new_string("kept"));                       // 4
             },
             1)},
    };
    for (const auto &unreadable : cases) {
        SCOPED_TRACE(unreadable.name);
        TearDown();
        target = std::make_shared<FakeTarget>();
        results.clear();
        touch(dataFile(QStringLiteral("Velmo")), unreadable.bytes);
        runImport();
        EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))));
        EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{0, true}}));
    }
}

// A record counts as imported only when its item is in the state the record asked for.
TEST_F(MigrationAssistantTest, AListedItemCountsOnlyInTheStateItsRecordAskedFor)
{
    struct Case
    {
        const char *name;
        bool recordHidden; // moved out of hiding by an earlier import, or visible
        bool listedHidden;
        bool hideFails;
        bool imported;
        int hidesAsked;
    };
    const Case cases[] = {
        {"visible as asked", false, false, false, true, 0},
        {"hidden as asked", true, true, false, true, 0},
        {"still visible after a failed hide: hidden now", true, false, false, true, 1},
        {"still visible after a failed hide: failing again", true, false, true, false, 1},
        {"hidden but asked visible", false, true, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        target = std::make_shared<FakeTarget>();
        results.clear();
        const QString path = file(QStringLiteral("a.txt"));
        touch(path);
        File moved = record(path, path, c.recordHidden ? 1 : 0);
        if (c.recordHidden)
            moved.setMovedOutOfHidingTo(path);
        target->list(path, c.listedHidden);
        if (c.hideFails)
            target->failHides = {path};
        writeData(QStringLiteral("Velmo"), {moved});
        runImport();
        EXPECT_TRUE(target->added.isEmpty());
        EXPECT_EQ(target->batches, c.hidesAsked);
        EXPECT_EQ(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))), !c.imported);
        EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{c.imported ? 1 : 0, !c.imported}}));
        EXPECT_EQ(assistant->notImported().size(), c.imported ? 0 : 1);
    }
}

// Only what the previous version or this import hid is hidden again: a file outside a hiding folder
// that a record calls hidden comes in visible; one that an earlier run moved out of hiding (and
// said so in its record) is hidden, also when that run stopped before the record was written again.
TEST_F(MigrationAssistantTest, OnlyFilesThatCameOutOfHidingAreHiddenAgain)
{
    const File plain = record(file(QStringLiteral("secret.txt")), file(QStringLiteral("secret.txt")), 1);
    touch(plain.path());
    // Moved by a run that stopped at once: the record still names the hiding folder.
    File stopped = record(filesDir() + QStringLiteral("/.SYS_INDEX/") +
                              BaseVelmoLogic::encryptFileName(QStringLiteral("b.txt")),
                          file(QStringLiteral("b.txt")), 1);
    stopped.setMovedOutOfHidingTo(file(QStringLiteral("b.txt")));
    touch(file(QStringLiteral("b.txt")));
    writeData(QStringLiteral("Velmo"), {plain, stopped});
    runImport();
    EXPECT_EQ(target->added, (QStringList{plain.path(), file(QStringLiteral("b.txt"))}));
    ASSERT_EQ(target->items.size(), 2);
    EXPECT_FALSE(target->items.at(0)->hidden);
    EXPECT_TRUE(target->items.at(1)->hidden);
    EXPECT_EQ(target->batches, 1);
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("Velmo"))));
    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{2, false}}));
}

// The data file says where each file goes before the first one moves out of hiding, so that a run
// stopped right after a move still finds it.
TEST_F(MigrationAssistantTest, WhereAFileGoesIsWrittenBeforeItMoves)
{
    const File a = hiddenRecord(QStringLiteral("a.txt"));
    writeData(QStringLiteral("Velmo"), {a});
    std::optional<QList<File>> onDisk;
    target->onLookUp = [&](const QString &, const std::atomic<bool> &) {
        if (!onDisk)
            onDisk = readData(QStringLiteral("Velmo"));
    };
    runImport();
    ASSERT_TRUE(onDisk);
    ASSERT_EQ(onDisk->size(), 1);
    EXPECT_EQ(onDisk->at(0).path(), a.path());
    EXPECT_EQ(onDisk->at(0).movedOutOfHidingTo(), file(QStringLiteral("a.txt")));
}

// A record whose "OriginalPath" could never be used again is refused whatever its file; it stays
// where it is, in hiding, and in the data file.
TEST_F(MigrationAssistantTest, ARecordWithAnUnusableOriginIsRefused)
{
    const auto withOrigin = [](File record, const std::optional<QVariant> &origin) {
        QVariantMap properties = record.properties();
        if (origin)
            properties.insert(QStringLiteral("OriginalPath"), *origin);
        else
            properties.remove(QStringLiteral("OriginalPath"));
        record.setProperties(properties);
        return record;
    };
    QList<File> records{
        withOrigin(hiddenRecord(QStringLiteral("a.txt")), std::nullopt),
        withOrigin(hiddenRecord(QStringLiteral("b.txt")), QString()),
        withOrigin(hiddenRecord(QStringLiteral("c.txt")), qint64(12)),
        withOrigin(hiddenRecord(QStringLiteral("d.txt")), QStringLiteral("files/d.txt")),
        withOrigin(hiddenRecord(QStringLiteral("e.txt")),
                   QString(filesDir() + QStringLiteral("/../files/e.txt"))),
        withOrigin(visibleRecord(QStringLiteral("f.txt")), QStringLiteral("f.txt")),
        // Names the file system cannot hold as they are: the system would cut the first at its NUL,
        // the encoding would replace the lone surrogate of the second.
        withOrigin(hiddenRecord(QStringLiteral("g.txt")),
                   QString(filesDir() + QStringLiteral("/g.txt") + QChar(u'\0') + QStringLiteral("x"))),
        withOrigin(
            hiddenRecord(QStringLiteral("h.txt")),
            QString(filesDir() + QStringLiteral("/h") + QChar(char16_t(0xD800)) + QStringLiteral(".txt"))),
    };
    writeData(QStringLiteral("Velmo"), records);
    runImport();
    EXPECT_TRUE(target->added.isEmpty());
    const std::optional<QList<File>> left = readData(QStringLiteral("Velmo"));
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        EXPECT_EQ(left->at(i).path(), records.at(i).path());
        EXPECT_TRUE(QFileInfo::exists(records.at(i).path()));
    }
    EXPECT_EQ(assistant->notImported().size(), records.size());
    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{0, true}}));
}

// The password sheet is never shown while the application is locked, not even when the lock comes
// between the run's look at its cancel and the sheet.
TEST_F(MigrationAssistantTest, NoPasswordSheetIsShownWhileLocked)
{
    writeData(QStringLiteral("Velmo"), {visibleRecord(QStringLiteral("v.txt"))});
    setPassword(QStringLiteral("Velmo"), QStringLiteral("right"));
    answers = {QStringLiteral("right")};
    make();
    assistant->migrateFromVelmo1IfNeeded();
    assistant->applicationDidLock();
    EXPECT_FALSE(
        assistant->checkPasswordForApp(PreviousVersionData::identifierForApp(QStringLiteral("Velmo"))));
    EXPECT_TRUE(askedFor.isEmpty());
}

// The sheet asking for the previous version's password is a question: a lock closes it as Cancel
// does, at once, and nothing typed is returned. Unmarked, a modal sheet held every lock trigger off
// until the user answered it.
TEST(PasswordSheetTest, ALockClosesTheSheetAsCancelDoes)
{
    bool markedForTheLock = false;
    bool closedByTheLock = false;
    QPointer<QDialog> shown;
    QTimer sheetUp;
    sheetUp.setInterval(5);
    QObject::connect(&sheetUp, &QTimer::timeout, [&] {
        auto *sheet = qobject_cast<shell::PasswordSheet *>(QApplication::activeModalWidget());
        if (!sheet || !sheet->isVisible())
            return;
        sheetUp.stop();
        shown = sheet;
        QTest::keyClicks(sheet->passwordField(), QStringLiteral("typed"));
        markedForTheLock = shared::givesWayToLock(sheet);
        shared::closeDialogsGivingWayToLock();
        closedByTheLock = !sheet->isVisible();
    });
    sheetUp.start();
    // Should the lock leave the sheet up, it is cancelled, so that the test fails instead of waiting.
    QTimer::singleShot(kWaitMs, [&shown] {
        if (shown && shown->isVisible())
            shown->reject();
    });
    const std::optional<QString> password = shell::PasswordSheet::ask(QStringLiteral("Velmo"), nullptr);
    EXPECT_TRUE(markedForTheLock);
    EXPECT_TRUE(closedByTheLock) << "the sheet held the lock off";
    EXPECT_FALSE(password.has_value());
}

// A run waits for nothing without end at quit: a step that looks at its cancel ends at once, and
// the assistant goes without waiting for one that does not (its thread ends on its own, later,
// touching nothing of the assistant).
TEST_F(MigrationAssistantTest, QuitDuringARunReturnsPromptly)
{
    struct Case
    {
        const char *name;
        bool stepLooksAtCancel;
    };
    for (const Case c :
         {Case{"a step that looks at its cancel", true}, Case{"a step that does not", false}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        target = std::make_shared<FakeTarget>();
        results.clear();
        QList<File> records{hiddenRecord(QStringLiteral("a.txt")), hiddenRecord(QStringLiteral("b.txt"))};
        writeData(QStringLiteral("Velmo"), records);

        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false, sawCancel = false;
        target->onLookUp = [&](const QString &, const std::atomic<bool> &cancelled) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            // Generous limits: the step blocks until it is released, or (looking) until the cancel.
            for (int i = 0; i < 600 && !released && !(c.stepLooksAtCancel && cancelled); ++i)
                changed.wait_for(lock, std::chrono::milliseconds(100));
            sawCancel = cancelled;
        };
        VQMigrationAssistant::Services s;
        s.home = home.path();
        s.settings = &settings;
        s.target = target;
        s.trackViewIfNeeded = [](const QString &) {};
        s.trackEvent = [](const QVariantMap &) {};
        s.stopWait = c.stepLooksAtCancel ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(0);
        assistant =
            std::make_unique<VQMigrationAssistant>(std::move(s)); // only the run keeps the target then
        assistant->migrateFromVelmo1IfNeeded();
        assistant->migrationAlert()->buttons().at(0)->click();
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return entered; }));
        }
        assistant.reset(); // as at quit
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(sawCancel, c.stepLooksAtCancel);
            EXPECT_FALSE(released);
            released = true;
            changed.notify_all();
        }
        // The run ends on its own; only its run and target stay with it until then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.use_count() == 1; }, kWaitMs));
        // Nothing was moved or lost: both records wait for a later import.
        const std::optional<QList<File>> left = readData(QStringLiteral("Velmo"));
        ASSERT_TRUE(left);
        EXPECT_EQ(left->size(), 2);
        EXPECT_TRUE(target->added.isEmpty());
        for (const File &kept : records)
            EXPECT_TRUE(QFileInfo::exists(kept.path()));
    }
}

// A file leaves its hiding folder only once the data file that says where it goes is on the disk:
// the rename that replaced the data file, made durable by a flush of its folder. Otherwise a power
// cut could keep the move and lose the mark, and a later import would take the file for gone.
TEST_F(MigrationAssistantTest, TheDataFilesFolderIsFlushedBeforeAFileLeavesHiding)
{
    const File a = hiddenRecord(QStringLiteral("a.txt"));
    writeData(QStringLiteral("Velmo"), {a, visibleRecord(QStringLiteral("b.txt"))});
    const testsupport::FileSystemTrace trace; // what the run does, from here on
    runImport();
    const QString folder = QFileInfo(dataFile(QStringLiteral("Velmo"))).absolutePath();
    const int move = trace.find(QStringLiteral("move %1 -> ").arg(a.path()));
    ASSERT_GE(move, 0) << qPrintable(trace.lines().join(QLatin1Char('\n')));
    const int flush = trace.findExactly(QStringLiteral("flush %1").arg(folder));
    EXPECT_GE(flush, 0) << qPrintable(trace.lines().join(QLatin1Char('\n')));
    EXPECT_LT(flush, move) << qPrintable(trace.lines().join(QLatin1Char('\n')));
}

// The data file goes once every record of it is imported, and its folder is flushed before the results
// tell the import as done: a power cut must not bring back the list of every path the user hid.
TEST_F(MigrationAssistantTest, TheDeletionOfTheDataFileIsOnTheDiskBeforeTheResults)
{
    writeData(QStringLiteral("Velmo"),
              {hiddenRecord(QStringLiteral("a.txt")), visibleRecord(QStringLiteral("b.txt"))});
    const QString path = dataFile(QStringLiteral("Velmo"));
    testsupport::FileSystemTrace trace;
    trace.setAnnotate([&](const QString &) {
        return QFileInfo::exists(path) ? QStringLiteral(" (data file there)")
                                       : QStringLiteral(" (data file gone)");
    });
    QObject::connect(&make(), &VQMigrationAssistant::resultsShown,
                     [&] { trace.mark(QStringLiteral("results")); });
    runImport();
    EXPECT_EQ(results, (QList<std::pair<quint64, bool>>{{2, false}}));
    EXPECT_FALSE(QFileInfo::exists(path));
    const QString all = trace.lines().join(QLatin1Char('\n'));
    const int flush =
        trace.findExactly(QStringLiteral("flush %1 (data file gone)").arg(QFileInfo(path).absolutePath()));
    ASSERT_GE(flush, 0) << qPrintable(all);
    EXPECT_LT(flush, trace.findExactly(QStringLiteral("results"))) << qPrintable(all);
}

// A start after the unlock deletes (flushed) a data file whose every record is imported already: the
// one a power cut brought back after an import deleted it. One record that is not (no item from its
// place, an item in the other state, a file still in a hiding folder, a record no import takes)
// keeps the file for the import.
TEST_F(MigrationAssistantTest, AStartDeletesADataFileWhoseEveryRecordIsImportedAlready)
{
    struct Case
    {
        const char *name;
        std::function<File(MigrationAssistantTest &)> lastRecord; // beside two imported ones
        bool deleted;
    };
    const Case cases[] = {
        {"every record imported",
         [](MigrationAssistantTest &t) {
             t.target->list(t.file(QStringLiteral("c.txt")), false);
             t.touch(t.file(QStringLiteral("c.txt")));
             return record(t.file(QStringLiteral("c.txt")), t.file(QStringLiteral("c.txt")), 0);
         },
         true},
        {"no item from its place",
         [](MigrationAssistantTest &t) { return t.visibleRecord(QStringLiteral("c.txt")); }, false},
        {"its item in the other state",
         [](MigrationAssistantTest &t) {
             t.target->list(t.file(QStringLiteral("c.txt")), true);
             return t.visibleRecord(QStringLiteral("c.txt"));
         },
         false},
        {"its file still in the hiding folder",
         [](MigrationAssistantTest &t) {
             t.target->list(t.file(QStringLiteral("c.txt")), true);
             return marked(t.hiddenRecord(QStringLiteral("c.txt")));
         },
         false},
        {"a path no import takes",
         [](MigrationAssistantTest &t) {
             t.target->list(t.file(QStringLiteral("c.txt")), false);
             t.touch(t.file(QStringLiteral("c.txt")));
             return record(t.filesDir() + QStringLiteral("/./c.txt"), t.file(QStringLiteral("c.txt")), 0);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        assistant.reset();
        target = std::make_shared<FakeTarget>();
        // Imported before the power cut: a file hidden again from the place it came back to, and a
        // visible one.
        const File hidden = marked(hiddenRecord(QStringLiteral("a.txt")));
        ASSERT_TRUE(QFile::remove(hidden.path()));
        target->list(file(QStringLiteral("a.txt")), true);
        const File visible = visibleRecord(QStringLiteral("b.txt"));
        target->list(visible.path(), false);
        writeData(QStringLiteral("Velmo"), {hidden, visible, c.lastRecord(*this)});
        const QString path = dataFile(QStringLiteral("Velmo"));

        testsupport::FileSystemTrace trace;
        trace.setAnnotate([&](const QString &) {
            return QFileInfo::exists(path) ? QStringLiteral(" (data file there)")
                                           : QStringLiteral(" (data file gone)");
        });
        VQMigrationAssistant &a = make();
        a.settleImportedDataFiles();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isRunning(); }, kWaitMs));
        EXPECT_EQ(QFileInfo::exists(path), !c.deleted);
        const int flush = trace.findExactly(
            QStringLiteral("flush %1 (data file gone)").arg(QFileInfo(path).absolutePath()));
        EXPECT_EQ(flush >= 0, c.deleted) << qPrintable(trace.lines().join(QLatin1Char('\n')));
        EXPECT_EQ(visibleAlerts(), 0);
        EXPECT_TRUE(target->added.isEmpty());
        QFile::remove(path);
    }
}

// A start after an import of this program was cut short (its data file as that import left it, as
// its mark says) takes up the whole import, with no password asked (it was given): the files it left
// in plain view are hidden, what it had not reached comes out of hiding and is hidden too. The results
// tell how many records are imported, how many are left and how many are not found, and name the
// files out of hiding it could not hide; once, as the import is then over.
TEST_F(MigrationAssistantTest, AStartTakesUpWholeAnImportItLeftAndTellsWhatIsLeft)
{
    setPassword(QStringLiteral("Velmo"), QStringLiteral("secret"));
    const auto outOfHiding = [this](const QString &name) {
        const File moved = marked(hiddenRecord(name));
        EXPECT_TRUE(QFile::rename(moved.path(), file(name)));
        return moved;
    };
    const File listedVisible = outOfHiding(QStringLiteral("a.txt"));
    target->list(file(QStringLiteral("a.txt")), false);
    const File notAdded = outOfHiding(QStringLiteral("b.txt")); // cut before its item was stored
    const File failing = outOfHiding(QStringLiteral("c.txt"));
    target->list(file(QStringLiteral("c.txt")), false);
    target->failHides = {file(QStringLiteral("c.txt"))};
    const File notReached = marked(hiddenRecord(QStringLiteral("d.txt")));
    const File visible = visibleRecord(QStringLiteral("e.txt"));
    const File gone = record(file(QStringLiteral("gone.txt")), file(QStringLiteral("gone.txt")), 0);
    writeData(QStringLiteral("Velmo"), {listedVisible, notAdded, failing, notReached, visible, gone});
    const QString path = dataFile(QStringLiteral("Velmo"));
    ASSERT_TRUE(shell::ImportMark(settings).set(QStringLiteral("Velmo"), *data.stampOfDataFile(path)));

    QList<std::tuple<quint64, quint64, QStringList>> ends;
    const auto start = [&] {
        VQMigrationAssistant &a = make();
        QObject::connect(&a, &VQMigrationAssistant::resumeResultsShown,
                         [&](quint64 imported, quint64 left, const QStringList &inPlainView) {
                             ends.append({imported, left, inPlainView});
                         });
        a.settleImportedDataFiles();
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(target->mutex);
                return !a.isRunning() && std::all_of(target->threads.cbegin(), target->threads.cend(),
                                                     [](QThread *thread) { return thread->isFinished(); });
            },
            kWaitMs);
    };
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(askedFor.isEmpty());
    EXPECT_TRUE(target->listed.at(0)->hidden);
    EXPECT_FALSE(target->listed.at(1)->hidden);
    EXPECT_EQ(target->added, (QStringList{file(QStringLiteral("b.txt")), file(QStringLiteral("d.txt")),
                                          file(QStringLiteral("e.txt"))}));
    ASSERT_EQ(target->items.size(), 3);
    EXPECT_TRUE(target->items.at(0)->hidden);
    EXPECT_TRUE(target->items.at(1)->hidden);
    EXPECT_FALSE(target->items.at(2)->hidden);
    EXPECT_FALSE(QFileInfo::exists(notReached.path())) << "left in hiding";
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends.at(0),
              std::make_tuple(quint64(4), quint64(1), QStringList{file(QStringLiteral("c.txt"))}));
    ASSERT_TRUE(assistant->migrationAlert());
    EXPECT_EQ(assistant->migrationAlert()->messageText(), QStringLiteral("Import finished with errors"));
    const QString text = assistant->migrationAlert()->informativeText();
    EXPECT_TRUE(text.contains(QStringLiteral("Imported: 4 ")) &&
                text.contains(QStringLiteral("Left to import: 1 ")) &&
                text.contains(QStringLiteral("Not found: 1 ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(file(QStringLiteral("c.txt")))) << text.toStdString();
    EXPECT_FALSE(text.contains(file(QStringLiteral("a.txt")))) << text.toStdString();
    EXPECT_EQ(assistant->migrationAlert()->buttons().size(), 1);
    const std::optional<QList<File>> left = readData(QStringLiteral("Velmo"));
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1);
    EXPECT_EQ(left->at(0).movedOutOfHidingTo(), file(QStringLiteral("c.txt")));
    EXPECT_FALSE(shell::ImportMark(settings).stamp(QStringLiteral("Velmo")));

    // The next start: the import is over; what is left waits for the offer, and nothing is named again.
    ends.clear();
    ASSERT_TRUE(start());
    QCoreApplication::processEvents();
    EXPECT_TRUE(ends.isEmpty());
    EXPECT_EQ(visibleAlerts(), 0);
}

// Only the data file an import of this program left, as it left it, is taken up at a start: one that
// no import of it marked (written by whoever can write the home folder), or that changed since its
// mark (written anew, or changed in place with its time set back), is left for the offer, untouched.
TEST_F(MigrationAssistantTest, AStartTakesUpOnlyTheDataFileItsImportLeft)
{
    struct Case
    {
        const char *name;
        std::function<void(MigrationAssistantTest &, const QString &path)> afterMark; // null: no mark
        bool takenUp;
    };
    const auto markIt = [](MigrationAssistantTest &t, const QString &path) {
        ASSERT_TRUE(
            shell::ImportMark(t.settings).set(QStringLiteral("Velmo"), *t.data.stampOfDataFile(path)));
    };
    const Case cases[] = {
        {"never marked", nullptr, false},
        {"as marked", [](MigrationAssistantTest &, const QString &) {}, true},
        {"as an earlier build marked it (by the file's path, in the same text)",
         [](MigrationAssistantTest &t, const QString &path) {
             struct stat status = {};
             ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
             const QString text =
                 QStringList{
                     QString::number(quint64(status.st_dev)),
                     QString::number(quint64(status.st_ino)),
                     QString::number(quint64(status.st_uid)),
                     QString::number(qint64(status.st_size)),
                     QString::number(qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec),
                     QString::number(qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec)}
                     .join(QLatin1Char(':'));
             t.settings.setValue(shell::ImportMark::key(QStringLiteral("Velmo")), text);
             ASSERT_TRUE(t.settings.syncToDisk());
         },
         true},
        {"written anew since",
         [](MigrationAssistantTest &t, const QString &path) {
             const std::optional<QList<File>> records = t.data.readFilesInfoFileAtPath(path);
             ASSERT_TRUE(records);
             ASSERT_TRUE(t.data.saveFilesArrayToDisk(*records, path));
         },
         false},
        {"changed in place, its time set back",
         [](MigrationAssistantTest &, const QString &path) {
             struct stat before = {};
             ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             QByteArray bytes = f.readAll();
             ASSERT_TRUE(f.seek(0));
             ASSERT_EQ(f.write(bytes), bytes.size());
             f.close();
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        assistant.reset();
        target = std::make_shared<FakeTarget>();
        settings.remove(shell::ImportMark::key(QStringLiteral("Velmo")));
        // What a forger would write: a file of the user's "taken out of hiding" and one in hiding.
        const File moved = marked(hiddenRecord(QStringLiteral("a.txt")));
        ASSERT_TRUE(QFile::rename(moved.path(), file(QStringLiteral("a.txt"))));
        const File hidden = marked(hiddenRecord(QStringLiteral("b.txt")));
        writeData(QStringLiteral("Velmo"), {moved, hidden});
        const QString path = dataFile(QStringLiteral("Velmo"));
        if (c.afterMark) {
            markIt(*this, path);
            c.afterMark(*this, path);
        }
        QFile before(path);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();

        VQMigrationAssistant &a = make();
        a.settleImportedDataFiles();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isRunning(); }, kWaitMs));
        QCoreApplication::processEvents(); // a take-up asked of the main thread
        if (c.takenUp) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty() || a.migrationAlert(); }, kWaitMs));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !a.isRunning() && !QFileInfo::exists(path); }, kWaitMs));
            EXPECT_FALSE(QFileInfo::exists(hidden.path()));
            EXPECT_EQ(target->added.size(), 2);
        } else {
            EXPECT_FALSE(a.isRunning());
            EXPECT_TRUE(target->added.isEmpty());
            EXPECT_TRUE(target->lookedUp.isEmpty());
            EXPECT_EQ(visibleAlerts(), 0);
            EXPECT_TRUE(QFileInfo::exists(hidden.path()));
            EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("a.txt"))));
            QFile after(path);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), bytes);
            EXPECT_FALSE(shell::ImportMark(settings).stamp(QStringLiteral("Velmo")));
        }
        assistant.reset();
        QFile::remove(path);
        QFile::remove(file(QStringLiteral("a.txt")));
        QFile::remove(file(QStringLiteral("b.txt"))); // back at its place after a take-up
        QFile::remove(hidden.path());
    }
}

// The data file's folder swapped for a forged one between the check of the data file against its
// mark and the parse of its records (and swapped back before anything looks again): the take-up
// imports the records of the file it checked, never the forged ones.
TEST_F(MigrationAssistantTest, AFolderSwappedAfterTheMarkIsCheckedBringsNoForgedRecords)
{
    const File genuine = visibleRecord(QStringLiteral("genuine.txt"));
    writeData(QStringLiteral("Velmo"), {genuine});
    const QString path = dataFile(QStringLiteral("Velmo"));
    ASSERT_TRUE(shell::ImportMark(settings).set(QStringLiteral("Velmo"), *data.stampOfDataFile(path)));
    // The forger's: a file of the user's "taken out of hiding" and one to hide.
    const File moved = marked(hiddenRecord(QStringLiteral("a.txt")));
    ASSERT_TRUE(QFile::rename(moved.path(), file(QStringLiteral("a.txt"))));
    const File hidden = hiddenRecord(QStringLiteral("b.txt"));
    const QString folder = QFileInfo(path).absolutePath();
    const QString forged = home.path() + QStringLiteral("/forged");
    ASSERT_TRUE(QDir().mkpath(forged));
    ASSERT_TRUE(data.saveFilesArrayToDisk({moved, hidden}, forged + QStringLiteral("/FilesInfo.Velmo")));
    const QString aside = folder + QStringLiteral(".aside");
    QList<VQMigrationAssistant::DataFileStep> steps;
    dataFileStep = [&](const QString &dataFile, VQMigrationAssistant::DataFileStep step) {
        EXPECT_EQ(dataFile, path);
        steps.append(step);
        if (step == VQMigrationAssistant::DataFileStep::Checked) {
            EXPECT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(aside).constData()),
                      0);
            EXPECT_EQ(::rename(QFile::encodeName(forged).constData(), QFile::encodeName(folder).constData()),
                      0);
        } else {
            EXPECT_EQ(::rename(QFile::encodeName(folder).constData(), QFile::encodeName(forged).constData()),
                      0);
            EXPECT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(folder).constData()),
                      0);
        }
    };

    VQMigrationAssistant &a = make();
    a.settleImportedDataFiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !steps.isEmpty() && !a.isRunning(); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(steps, (QList{VQMigrationAssistant::DataFileStep::Checked,
                            VQMigrationAssistant::DataFileStep::Parsed}));
    EXPECT_EQ(target->added, QStringList{genuine.path()});
    EXPECT_EQ(target->lookedUp, QStringList{genuine.path()});
    EXPECT_TRUE(QFileInfo::exists(hidden.path())) << "a forged record took a file out of hiding";
    EXPECT_FALSE(QFileInfo::exists(path)) << "the data file checked is imported whole";
    const std::optional<QList<File>> forgedLeft =
        data.readFilesInfoFileAtPath(forged + QStringLiteral("/FilesInfo.Velmo"));
    ASSERT_TRUE(forgedLeft);
    EXPECT_EQ(forgedLeft->size(), 2);
}

// An import the user starts marks its data file, as it leaves it, on the disk before any file leaves
// hiding, and clears the mark at its end.
TEST_F(MigrationAssistantTest, AnImportMarksItsDataFileUntilItsEnd)
{
    const File hidden = hiddenRecord(QStringLiteral("a.txt"));
    writeData(QStringLiteral("Velmo"), {hidden, visibleRecord(QStringLiteral("b.txt"))});
    const QString path = dataFile(QStringLiteral("Velmo"));
    bool markedWhenMoved = false;
    target->onAdd = [&](const QString &) {
        // Out of hiding by now: the mark, read afresh from the disk, names the data file as it is.
        platform::Settings onDisk(settings.fileName());
        const std::optional<shell::DataFileStamp> mark =
            shell::ImportMark(onDisk).stamp(QStringLiteral("Velmo"));
        markedWhenMoved = markedWhenMoved || (mark && mark == data.stampOfDataFile(path));
    };
    runImport();
    ASSERT_TRUE(markedWhenMoved) << "not marked on the disk when the first file had left hiding";
    EXPECT_FALSE(shell::ImportMark(settings).stamp(QStringLiteral("Velmo")));
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
