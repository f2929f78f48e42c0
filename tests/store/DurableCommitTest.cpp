// A commit that answers is on the disk. The engine's commit point is the removal of its journal;
// until the folder holding the journal is flushed after that removal, a power cut brings the
// journal back and the next open rolls the commit back. So every commit of a store that writes is
// followed by a flush of the database's folder, made once the journal is gone; a read-only store
// flushes nothing.

#include "FileSystemTrace.h"
#include "StoreFixtures.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace storetest;
using store::Context;

namespace {

struct CommitCase
{
    const char *name;
    bool keyed;
    bool throughDescriptor; // opened as "/proc/self/fd/<n>", as a vault opens its index
};

void PrintTo(const CommitCase &c, std::ostream *os)
{
    *os << c.name;
}

class DurableCommitTest : public ::testing::TestWithParam<CommitCase>
{
};

TEST_P(DurableCommitTest, EveryCommitFlushesTheFolderOnceTheJournalIsGone)
{
    const CommitCase &c = GetParam();
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("tabula"));
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    const QString journal = QFileInfo(path).canonicalPath() + QStringLiteral("/tabula-journal");
    testsupport::FileSystemTrace trace;
    trace.setAnnotate([&](const QString &) {
        return QFileInfo::exists(journal) ? QStringLiteral(" (journal present)") : QString();
    });

    int fd = -1;
    QString name = path;
    if (c.throughDescriptor) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        name = QStringLiteral("/proc/self/fd/%1").arg(fd);
    }
    platform::Error error;
    std::shared_ptr<EncryptedStore> s =
        c.keyed ? EncryptedStore::makeStoreWithDatabaseURL(name, notesModel(), QStringLiteral("pass"), &error)
                : EncryptedStore::makeUnkeyedStore(name, notesModel(), &error);
    if (fd >= 0)
        ::close(fd);
    ASSERT_TRUE(s) << error.toString().toStdString();
    const QString flushLine = QStringLiteral("flush %1").arg(folder);
    // The new database's own transaction.
    EXPECT_EQ(trace.lines(), QStringList{flushLine});

    auto context = Context::makeRoot(s);
    for (int i = 0; i < 3; ++i) {
        on(context, [&] {
            store::ManagedObject *note = context->insertObject(QStringLiteral("VQNoteManagedObject"));
            note->setValue(QStringLiteral("title"), QStringLiteral("note %1").arg(i));
            ASSERT_TRUE(context->save(&error)) << error.toString().toStdString();
        });
        EXPECT_EQ(trace.lines().size(), i + 2) << trace.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(trace.lines().last(), flushLine);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, DurableCommitTest,
                         ::testing::Values(CommitCase{"keyed", true, false},
                                           CommitCase{"unkeyed", false, false},
                                           CommitCase{"unkeyedThroughDescriptor", false, true}),
                         [](const ::testing::TestParamInfo<CommitCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(DurableCommitTest, AReadOnlyStoreFlushesNothing)
{
    testsupport::TempDir dir;
    const QString path = dir.file(QStringLiteral("tabula"));
    {
        auto writer = EncryptedStore::makeUnkeyedStore(path, notesModel());
        ASSERT_TRUE(writer);
    }
    testsupport::FileSystemTrace trace;
    platform::Error error;
    auto s = EncryptedStore::makeUnkeyedStore(path, notesModel(), &error, EncryptedStore::Access::ReadOnly);
    ASSERT_TRUE(s) << error.toString().toStdString();
    auto context = Context::makeRoot(s);
    on(context,
       [&] { EXPECT_TRUE(context->fetch(store::FetchRequest(QStringLiteral("VQNoteManagedObject")))); });
    EXPECT_TRUE(trace.lines().isEmpty()) << trace.lines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
