// The vault doctor over broken vaults made here: real files hidden with the real tree encryptor,
// then the vault broken the way a crash, a lost index record or a lost file leaves it.

#include "vault/doctor/VQVaultDoctor.h"

#include "../VaultTestSupport.h"
#include "platform/Paths.h"
#include "store/Context.h"
#include "vault/cryptors/VQPathCryptor.h"
#include "vault/cryptors/VQValueCryptor.h"
#include "vault/index/VQVaultIndexModel.h"
#include "vault/transfers/VQTransferRecovery.h"
#include "vault/trees/VQResourceDecryptor.h"
#include "vault/trees/VQResourceEncryptor.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

namespace paths = platform::paths;
using vaulttest::runOnWorker;

// Every entry below `root`: "d" for a folder, else the file's bytes.
QMap<QString, QByteArray> readTree(const QString &root)
{
    QMap<QString, QByteArray> tree;
    if (QFileInfo(root).isFile()) {
        tree.insert(QString(), testsupport::readFile(root));
        return tree;
    }
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path),
                    QFileInfo(path).isDir() ? QByteArray("d") : testsupport::readFile(path));
    }
    return tree;
}

bool isEmptyOrMissing(const QString &path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class VaultDoctorTest : public vaulttest::VaultFixture
{
protected:
    void SetUp() override
    {
        VQVault::Ptr made = create();
        ASSERT_TRUE(made);
        vault = reopen(made);
        ASSERT_TRUE(vault);
        ASSERT_TRUE(doctor());
    }

    VQVaultDoctor *doctor() const { return dynamic_cast<VQVaultDoctor *>(vault->doctor()); }

    // A file (a name ending in ".txt") or a folder of files in the user's folder.
    QString makeOriginal(const QString &name)
    {
        const QString origin = path(QStringLiteral("home/") + name);
        if (name.endsWith(QLatin1String(".txt"))) {
            EXPECT_TRUE(testsupport::writeFile(origin, "words of " + name.toUtf8()));
        } else {
            EXPECT_TRUE(testsupport::writeFile(origin + QStringLiteral("/a.txt"), "first"));
            EXPECT_TRUE(testsupport::writeFile(origin + QStringLiteral("/sub/big.bin"),
                                               testsupport::pattern(1500000)));
            EXPECT_TRUE(testsupport::writeFile(origin + QStringLiteral("/sub/empty"), QByteArray()));
        }
        originals.insert(name, readTree(origin));
        return origin;
    }

    // Hides `origin` as a hide does, through a transfer folder and the real encryptor, its records
    // committed. Without `finish` the run stops where a crash after the commit leaves it: the item
    // still visible and the plain copy in its transfer folder. Returns the item; `copy` the plain copy.
    VQItem::Ptr hide(const QString &origin, bool finish = true, QString *copy = nullptr)
    {
        const bool isFolder = QFileInfo(origin).isDir();
        VQItem::Ptr item = vault->addItemWithOriginURL(origin, nullptr, 0, isFolder);
        EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
        const QString transfer = vault->generateTempURLForFileName(paths::lastComponent(origin));
        EXPECT_EQ(std::rename(QFile::encodeName(origin).constData(), QFile::encodeName(transfer).constData()),
                  0);
        runOnWorker([&] {
            VQResourceEncryptor encryptor(transfer, vault->vaultDataURL(), vault->key());
            encryptor.setProtector(paths::lastComponent(paths::parent(transfer)));
            encryptor.setCompletionHandler(
                [&](const QString &subPath, const VQFileMetaData &metaData, bool isRoot) {
                    if (isRoot)
                        item->setRelatedFileRecordWithSubpath(subPath, metaData);
                    else
                        item->addChildFileRecordWithSubpath(subPath, metaData);
                });
            bool failed = false;
            encryptor.setFailureHandler([&](const QString &, const platform::Error &) { failed = true; });
            encryptor.process();
            EXPECT_FALSE(failed);
            EXPECT_TRUE(item->commitFilesRecordsToContext());
            item->clearFilesRecords();
            if (finish) {
                item->setIsHidden(true);
                vault->cleanTempPathForFile(transfer);
            }
        });
        if (copy)
            *copy = transfer;
        return item;
    }

    bool check()
    {
        bool corrupted = false;
        runOnWorker([&] { corrupted = doctor()->vaultIsCorrupted(); });
        return corrupted;
    }

    void repair()
    {
        runOnWorker([&] {
            doctor()->beginTreatment();
            doctor()->treatVault();
        });
    }

    VQItem::Ptr itemTitled(const QString &title) const
    {
        for (const VQItem::Ptr &item : vault->items()) {
            if (item->title() == title)
                return item;
        }
        return nullptr;
    }

    // Restores the hidden `item` with the real decryptor and compares it with the original `name`.
    void expectRecovered(const QString &name)
    {
        const VQItem::Ptr item = itemTitled(name);
        ASSERT_TRUE(item) << name.toStdString();
        EXPECT_TRUE(item->isHidden());
        const QString destination = path(QStringLiteral("restored-") + name);
        ASSERT_TRUE(QDir().mkpath(destination));
        bool failed = false;
        runOnWorker([&] {
            VQResourceDecryptor decryptor(item->restoreSource(vault->vaultDataURL(), vault->key()),
                                          destination);
            decryptor.setFailureHandler([&](const QString &, const platform::Error &) { failed = true; });
            decryptor.process();
        });
        EXPECT_FALSE(failed);
        EXPECT_EQ(readTree(destination + QLatin1Char('/') + name), originals.value(name))
            << name.toStdString();
    }

    // After a repair a new check finds nothing and the vault no longer needs treatment.
    void expectHealthyAfterRepair()
    {
        EXPECT_FALSE(check());
        EXPECT_TRUE(doctor()->findings().isEmpty());
        runOnWorker([&] { vault->healthCheck(); });
        EXPECT_FALSE(vault->needTreatment());
    }

    QString dataPath(const QString &key) const { return paths::join(vault->vaultDataURL(), key); }

    VQVault::Ptr vault;
    QMap<QString, QMap<QString, QByteArray>> originals;
};

TEST_F(VaultDoctorTest, AHealthyVaultHasNoFindings)
{
    hide(makeOriginal(QStringLiteral("kept.txt")));
    const VQItem::Ptr visible =
        vault->addItemWithOriginURL(makeOriginal(QStringLiteral("visible.txt")), nullptr, 0, false);
    ASSERT_TRUE(visible->setupAndSaveToParentContext(true));
    EXPECT_FALSE(check());
    EXPECT_TRUE(doctor()->findings().isEmpty());
}

// Encrypted files and folders that no item claims: adopted as recovered items, every byte back.
TEST_F(VaultDoctorTest, OrphanCiphertextFilesAndFoldersAreAdopted)
{
    hide(makeOriginal(QStringLiteral("kept.txt")));
    const VQItem::Ptr file = hide(makeOriginal(QStringLiteral("lost.txt")));
    const VQItem::Ptr folder = hide(makeOriginal(QStringLiteral("Project")));
    const QStringList keys{file->vaultResourceKey(), folder->vaultResourceKey()};
    // The index forgets them; their encrypted trees stay.
    runOnWorker([&] { ASSERT_TRUE(vault->removeItemsInArray({file, folder})); });

    EXPECT_TRUE(check());
    QStringList found = doctor()->findings().lostVaultFiles;
    found.sort();
    QStringList expected = keys;
    expected.sort();
    EXPECT_EQ(found, expected);

    repair();
    for (const QString &name :
         {QStringLiteral("lost.txt"), QStringLiteral("Project"), QStringLiteral("kept.txt")})
        expectRecovered(name);
    EXPECT_TRUE(itemTitled(QStringLiteral("Project"))->isFolder());
    expectHealthyAfterRepair();
}

// A record whose data is gone: nothing of it is left anywhere, so the record goes; the rest stays.
TEST_F(VaultDoctorTest, ARecordWithoutCiphertextIsRemoved)
{
    hide(makeOriginal(QStringLiteral("kept.txt")));
    const VQItem::Ptr gone = hide(makeOriginal(QStringLiteral("gone.txt")));
    ASSERT_TRUE(QDir(dataPath(paths::firstComponent(gone->vaultResourceKey()))).removeRecursively());

    EXPECT_TRUE(check());
    EXPECT_EQ(doctor()->findings().lostItems, QList<VQItem::Ptr>{gone});
    repair();
    EXPECT_FALSE(vault->items().contains(gone));
    expectRecovered(QStringLiteral("kept.txt"));
    expectHealthyAfterRepair();
}

// Data that cannot be reached is not data that is gone: with a link in the place of the data folder,
// or of an item's transfer folder, no hidden item is taken for lost (a repair would forget it).
TEST_F(VaultDoctorTest, UnreachableDataIsNotTakenForLost)
{
    const VQItem::Ptr kept = hide(makeOriginal(QStringLiteral("kept.txt")));
    const VQItem::Ptr other = hide(makeOriginal(QStringLiteral("other.txt")));
    const QString transfer = dataPath(paths::firstComponent(other->vaultResourceKey()));
    ASSERT_EQ(::rename(QFile::encodeName(transfer).constData(),
                       QFile::encodeName(transfer + QStringLiteral("-real")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(transfer + QStringLiteral("-real")).constData(),
                        QFile::encodeName(transfer).constData()),
              0);
    check();
    EXPECT_TRUE(doctor()->findings().lostItems.isEmpty());
    ASSERT_EQ(::unlink(QFile::encodeName(transfer).constData()), 0);
    ASSERT_EQ(::rename(QFile::encodeName(transfer + QStringLiteral("-real")).constData(),
                       QFile::encodeName(transfer).constData()),
              0);

    const QString data = vault->vaultDataURL();
    ASSERT_EQ(::rename(QFile::encodeName(data).constData(),
                       QFile::encodeName(data + QStringLiteral("-real")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(data + QStringLiteral("-real")).constData(),
                        QFile::encodeName(data).constData()),
              0);
    check();
    EXPECT_TRUE(doctor()->findings().lostItems.isEmpty());
    ASSERT_EQ(::unlink(QFile::encodeName(data).constData()), 0);
    ASSERT_EQ(::rename(QFile::encodeName(data + QStringLiteral("-real")).constData(),
                       QFile::encodeName(data).constData()),
              0);
    EXPECT_FALSE(check());
}

// Cut ciphertexts that no item claims are not taken for vault files: they fail authentication, so
// the repair neither adopts nor removes them.
TEST_F(VaultDoctorTest, CutCiphertextsAreNeitherAdoptedNorRemoved)
{
    const VQItem::Ptr truncated = hide(makeOriginal(QStringLiteral("truncated.txt")));
    const VQItem::Ptr empty = hide(makeOriginal(QStringLiteral("empty.txt")));
    const QString truncatedPath = dataPath(truncated->vaultResourceKey());
    const QString emptyPath = dataPath(empty->vaultResourceKey());
    ASSERT_EQ(::truncate(QFile::encodeName(truncatedPath).constData(), 40), 0);
    ASSERT_EQ(::truncate(QFile::encodeName(emptyPath).constData(), 0), 0);
    const QByteArray truncatedBytes = testsupport::readFile(truncatedPath);
    runOnWorker([&] { ASSERT_TRUE(vault->removeItemsInArray({truncated, empty})); });

    EXPECT_FALSE(check());
    EXPECT_TRUE(doctor()->findings().lostVaultFiles.isEmpty());
    repair();
    EXPECT_EQ(testsupport::readFile(truncatedPath), truncatedBytes);
    EXPECT_TRUE(QFileInfo::exists(emptyPath));
    EXPECT_TRUE(vault->items().isEmpty());
}

// A crash after the commit of a hide: the item is still visible, its file gone from its origin,
// the plain copy in its transfer folder. The copy is encrypted again and then erased.
TEST_F(VaultDoctorTest, AnInterruptedHideIsFinishedFromItsPlainCopy)
{
    for (const QString &name : {QStringLiteral("draft.txt"), QStringLiteral("Project")}) {
        QString copy;
        const VQItem::Ptr item = hide(makeOriginal(name), false, &copy);
        ASSERT_FALSE(item->isHidden());
        EXPECT_TRUE(check());
        const VQVaultDoctor::Findings found = doctor()->findings();
        EXPECT_EQ(found.inconsistentItems, QList<VQItem::Ptr>{item});
        EXPECT_TRUE(
            found.tempJunkFiles.contains(paths::join(paths::lastComponent(paths::parent(copy)), name)));

        repair();
        EXPECT_TRUE(item->isHidden());
        EXPECT_FALSE(QFileInfo::exists(paths::parent(copy)));
        expectRecovered(name);
        expectHealthyAfterRepair();
    }
}

// The copy stays in its transfer folder until the index holds what stands in for it.
TEST_F(VaultDoctorTest, ARecoveredCopyStaysWhenItsRecordsCannotBeSaved)
{
    QString copy;
    const VQItem::Ptr item = hide(makeOriginal(QStringLiteral("draft.txt")), false, &copy);
    EXPECT_TRUE(check());
    vault->context()->detachStore(); // every save of the index fails from here on
    bool repaired = true;
    runOnWorker([&] {
        doctor()->beginTreatment();
        repaired = doctor()->treatVault();
    });
    EXPECT_FALSE(repaired) << "a repair that could not save claims no success";
    EXPECT_EQ(testsupport::readFile(copy), originals.value(QStringLiteral("draft.txt")).value(QString()));
}

// Leftovers of the transfer folders and of the eraser's staging folder.
TEST_F(VaultDoctorTest, LeftoversInTheTransferAndStagingFoldersAreCleared)
{
    // A plain file no item claims is the user's: it is kept, in the vault.
    const QString transfer = vault->generateTempURLForFileName(QStringLiteral("stray.txt"));
    ASSERT_FALSE(transfer.isEmpty());
    ASSERT_TRUE(testsupport::writeFile(transfer, "stray words"));
    originals.insert(QStringLiteral("stray.txt"), readTree(transfer));
    // What the eraser was given already.
    const QString staging =
        paths::join(vault->vaultPath(), QLatin1String(VQTransferRecovery::kEraserStagingFolderName));
    ASSERT_TRUE(testsupport::writeFile(staging + QStringLiteral("/6c1a/old"), "to be erased"));

    EXPECT_FALSE(check()); // leftovers alone need no repair
    const VQVaultDoctor::Findings found = doctor()->findings();
    EXPECT_EQ(found.tempJunkFiles,
              QStringList{paths::lastComponent(paths::parent(transfer)) + QStringLiteral("/stray.txt")});
    EXPECT_EQ(found.stagingLeftovers, QStringList{QStringLiteral("6c1a")});

    repair();
    EXPECT_TRUE(isEmptyOrMissing(vault->tempStorageURL()));
    EXPECT_TRUE(isEmptyOrMissing(staging));
    expectRecovered(QStringLiteral("stray.txt"));
    expectHealthyAfterRepair();
}

// A cancel before the repair starts leaves everything as it was, the mark included.
TEST_F(VaultDoctorTest, ACancelledRepairChangesNothing)
{
    const VQItem::Ptr gone = hide(makeOriginal(QStringLiteral("gone.txt")));
    ASSERT_TRUE(QDir(dataPath(paths::firstComponent(gone->vaultResourceKey()))).removeRecursively());
    runOnWorker([&] { vault->healthCheck(); });
    ASSERT_TRUE(vault->needTreatment());
    runOnWorker([&] {
        doctor()->beginTreatment();
        doctor()->cancelTreating();
        doctor()->treatVault();
    });
    EXPECT_TRUE(vault->items().contains(gone));
    EXPECT_TRUE(vault->needTreatment());
}

} // namespace

namespace {

qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class VaultDoctorScaleTest : public vaulttest::VaultFixture
{
protected:
    // A vault of `count` hidden items whose data is in place (the key g<n>/k<i>, 500 to a folder as
    // transfer folders hold them: a folder of many thousand names would time the file system's
    // look-ups), loaded anew.
    VQVault::Ptr vaultWithItems(const QString &name, int count)
    {
        VQVault::Ptr made = create(name);
        EXPECT_TRUE(made);
        if (!made)
            return nullptr;
        const std::shared_ptr<const VQValueCryptor> cryptor = made->valueCryptor();
        const auto encrypted = [&](const QVariant &value) { return cryptor->encryptObject(value).value(); };
        const QByteArray hidden = encrypted(QVariant(true));
        auto index = made->context();
        index->performAndWait([&] {
            for (int i = 0; i < count; ++i) {
                const QString key = QStringLiteral("g%1/k%2").arg(i / 500).arg(i);
                store::ManagedObject *item = index->insertObject(VQVaultIndexModel::kItemEntity);
                item->setValue(QStringLiteral("originPath"), encrypted(path(QStringLiteral("home/") + key)));
                item->setValue(QStringLiteral("hiddenState"), hidden);
                store::ManagedObject *root = index->insertObject(VQVaultIndexModel::kFileRecordEntity);
                root->setValue(QStringLiteral("hiddenSubPath"), key);
                root->setObject(QStringLiteral("parent"), item);
                item->setObject(QStringLiteral("representedFileRecord"), root);
                if (i % 500 == 0)
                    EXPECT_TRUE(QDir().mkpath(made->vaultDataURL() + QStringLiteral("/g%1").arg(i / 500)));
                const QByteArray file = QFile::encodeName(made->vaultDataURL() + QLatin1Char('/') + key);
                const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                EXPECT_GE(fd, 0);
                ::close(fd);
            }
            EXPECT_TRUE(index->save());
        });
        return reopen(made);
    }
};

} // namespace

// The check walks the data folder once and settles each entry's items at once: a vault of many
// items is checked in time proportional to its items. Compared with a vault of a sixteenth of the
// items in the same run (proportional: 16 times; searching the items left for each entry: far more).
TEST_F(VaultDoctorScaleTest, TheCheckTakesTimeInProportionToTheItems)
{
    const auto bestTime = [&](const QString &name, int count) {
        VQVault::Ptr vault = vaultWithItems(name, count);
        if (!vault)
            return qint64(0);
        EXPECT_EQ(vault->items().size(), count);
        qint64 best = std::numeric_limits<qint64>::max();
        for (int round = 0; round < 2; ++round) {
            // The thread's own time: other processes of a busy machine do not count.
            const qint64 start = threadCpuNanoseconds();
            EXPECT_FALSE(vault->doctor()->vaultIsCorrupted());
            best = std::min(best, threadCpuNanoseconds() - start);
        }
        return best;
    };
    const qint64 small = bestTime(QStringLiteral("Small.vvault"), 2000);
    const qint64 large = bestTime(QStringLiteral("Large.vvault"), 32000);
    ASSERT_GT(small, 0);
    EXPECT_LT(large, 40 * small) << "2000 items: " << small / 1000 << " µs, 32000 items: " << large / 1000
                                 << " µs";
}
