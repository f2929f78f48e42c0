// A store reached through a folder held open ("/proc/self/fd/<n>/./<file>") keeps its journal in
// that folder only while the engine uses the name as given. The engine linked does; one that
// resolves the name (as newer engines do) would make the journal by the folder's path again, so a
// writable store is then refused, clearly. Such an engine is stood in for by a file-system layer
// of the engine's own kind whose full names resolve every link, made the default for the test.

#include "StoreFixtures.h"
#include "store/StoreError.h"

#include <QDir>
#include <QTemporaryDir>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <string>
#include <unistd.h>

using namespace storetest;

namespace {

// The default layer of the engine with full names resolved as a newer engine does; made the
// default while it lives.
class ResolvingFileSystem
{
public:
    ResolvingFileSystem()
        : m_base(sqlite3_vfs_find(nullptr))
    {
        m_resolving = *m_base;
        m_resolving.zName = "velmo-test-resolving";
        m_resolving.pNext = nullptr;
        m_resolving.xFullPathname = [](sqlite3_vfs *, const char *name, int size, char *out) {
            const std::string given(name);
            const std::size_t slash = given.rfind('/');
            char folder[PATH_MAX];
            if (slash == std::string::npos || !::realpath(given.substr(0, slash).c_str(), folder))
                return SQLITE_CANTOPEN;
            std::snprintf(out, std::size_t(size), "%s/%s", folder, given.c_str() + slash + 1);
            return SQLITE_OK;
        };
        registered = sqlite3_vfs_register(&m_resolving, 1) == SQLITE_OK;
    }
    ~ResolvingFileSystem()
    {
        sqlite3_vfs_register(m_base, 1);
        sqlite3_vfs_unregister(&m_resolving);
    }

    bool registered = false;

private:
    sqlite3_vfs *m_base;
    sqlite3_vfs m_resolving = {};
};

class HeldNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
    }
    void TearDown() override
    {
        if (folder >= 0)
            ::close(folder);
    }

    QString heldName(const char *file) const
    {
        return QStringLiteral("/proc/self/fd/%1/./%2").arg(folder).arg(QString::fromLatin1(file));
    }

    QTemporaryDir dir;
    int folder = -1;
};

TEST_F(HeldNameTest, TheLinkedEngineKeepsAHeldNameAndItsJournalInTheHeldFolder)
{
    platform::Error error;
    auto unkeyed = EncryptedStore::makeUnkeyedStore(heldName("index"), shapesModel(), &error);
    ASSERT_TRUE(unkeyed) << error.toString().toStdString();
    auto keyed = EncryptedStore::makeStoreWithDatabaseURL(heldName("notes"), notesModel(),
                                                          QStringLiteral("pass"), &error);
    ASSERT_TRUE(keyed) << error.toString().toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("index"))).isFile());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("notes"))).isFile());
}

TEST_F(HeldNameTest, AnEngineThatResolvesAHeldNameIsRefusedForWriting)
{
    // Made first, with the linked engine: the refusal below is about writing to it.
    ASSERT_TRUE(EncryptedStore::makeUnkeyedStore(heldName("index"), shapesModel()));
    ResolvingFileSystem resolving;
    ASSERT_TRUE(resolving.registered);
    platform::Error error;
    EXPECT_FALSE(EncryptedStore::makeUnkeyedStore(heldName("index"), shapesModel(), &error));
    EXPECT_EQ(error.domain(), QLatin1String(store::kStoreErrorDomain));
    EXPECT_EQ(error.code(), store::NameNotKept);
    EXPECT_TRUE(error.description().contains(QStringLiteral("journal would not stay")))
        << error.toString().toStdString();
    // Reading writes no journal: allowed. A plain path is the caller's own choice: allowed.
    EXPECT_TRUE(EncryptedStore::makeUnkeyedStore(heldName("index"), shapesModel(), nullptr,
                                                 EncryptedStore::Access::ReadOnly));
    EXPECT_TRUE(EncryptedStore::makeUnkeyedStore(dir.filePath(QStringLiteral("plain")), shapesModel()));
}

TEST(HeldNameRule, OnlyAHeldNameKeptAsGivenPasses)
{
    const struct
    {
        const char *given;
        const char *engine;
        bool kept;
    } cases[] = {
        {"/proc/self/fd/7/./tabula", "/proc/self/fd/7/./tabula", true},
        {"/proc/self/fd/7/./tabula", "/home/u/Vault.vvault/tabula", false},
        {"/proc/self/fd/7/./tabula", "/proc/self/fd/7/tabula", false},
        {"/proc/self/fd/7/./tabula", nullptr, false},
        {"/proc/self/fd/7", "/home/u/Vault.vvault/tabula", true},
        {"/home/u/Vault.vvault/tabula", "/home/u/Real/Vault.vvault/tabula", true},
        {"relative/litera", "/work/relative/litera", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncryptedStore::heldNameIsKept(QString::fromLatin1(c.given), c.engine), c.kept) << c.given;
}

} // namespace
