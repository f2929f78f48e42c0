/*
 * Gives the hiding tests three fixtures: an errors handler that records every callback and answers
 * the move callbacks with set values, a reader that turns a folder tree into a map that can be
 * compared, and a fixture with one item. SetUp creates a vault, writes a real folder holding a
 * text file, an empty file, a large and a small file in a subfolder, and a link, records that tree
 * in `original`, then adds the folder to the vault as one saved item. Each `run` starts a new
 * operation on that item, using the shared handler, on a worker thread. Tests compare the folder
 * and the handler's lists afterwards.
 */
#pragma once

// Fixtures of the hiding tests: a scripted errors handler that records its calls, a tree of files
// read back for comparison, and a real vault with one item of a real folder.

#include "VaultTestSupport.h"
#include "engine/hiding/VQHideOperationErrorsHandler.h"
#include "engine/hiding/VQItemHideOperation.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <unistd.h>

namespace hidingtest {

// Every callback goes through note, which appends to calls, codes and reported under the mutex, so
// the three lists keep one entry per callback at the same index even when the operation calls from
// its worker thread.
struct RecordingErrorsHandler : VQHideOperationErrorsHandler
{
    // Answers of the move callbacks.
    bool answerMissing = false;
    bool answerRepeat = false;
    QString answerNewLocation;
    bool answerOverwrite = false;
    // Decremented on each call: with 1, the first moveBack gets answerNewLocation and
    // answerOverwrite, and every later one gets an empty location and false; with 0, every call
    // gets the empty answer.
    int moveBackAnswersLeft = 1; // how many times the move-back callback gives its answer

    QStringList calls;
    QList<int> codes;
    QList<platform::Error> reported; // the errors themselves, in the order of the calls
    std::mutex mutex;

    void note(const QString &call, const platform::Error &error)
    {
        std::lock_guard lock(mutex);
        calls.append(call);
        codes.append(error.code());
        reported.append(error);
    }
    void didFailAccessingTempFolder(VQItemHideOperation *, const QString &,
                                    const platform::Error &error) override
    {
        note(QStringLiteral("tempFolder"), error);
    }
    void didFailMovingItemToTempFolder(VQItemHideOperation *, VQItem *, const platform::Error &error, bool,
                                       bool *fileIsMissing, bool *repeat) override
    {
        note(QStringLiteral("moveToTemp"), error);
        *fileIsMissing = answerMissing;
        *repeat = answerRepeat;
    }
    void didFailMovingItemToOriginLocation(VQItemHideOperation *, VQItem *, const platform::Error &error,
                                           const RecoveryHandler &recovery) override
    {
        note(QStringLiteral("moveBack"), error);
        // The post-decrement compares the old value, so the count can go below zero but the empty
        // answer is still given.
        if (moveBackAnswersLeft-- > 0)
            recovery(answerNewLocation, answerOverwrite);
        else
            recovery({}, false);
    }
    void didFailEncryptingItem(VQItemHideOperation *, VQItem *, const platform::Error &error) override
    {
        note(QStringLiteral("encrypt"), error);
    }
    void didFailDecryptingItem(VQItemHideOperation *, VQItem *, const platform::Error &error) override
    {
        note(QStringLiteral("decrypt"), error);
    }
    void didFailRemoveItemFromVault(VQItemHideOperation *, VQItem *, const platform::Error &error) override
    {
        note(QStringLiteral("removeFromVault"), error);
    }
    void didLeaveItemInTempFolder(VQItemHideOperation *, VQItem *, const QString &) override
    {
        // This callback has no error, so a default-constructed one is recorded to keep calls,
        // codes and reported aligned.
        note(QStringLiteral("leftInTemp"), {});
    }
    void didFailRemoveItem(VQItemHideOperation *, VQItem *, const QString &,
                           const platform::Error &error) override
    {
        note(QStringLiteral("removeFromTemp"), error);
    }
};

// Every entry below `root` by relative path: "d" for a folder, "l:<target>" for a link, else the
// file's bytes.
inline QMap<QString, QByteArray> readTree(const QString &root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        if (info.isSymLink()) {
            char target[4096];
            // readlink does not end the target with a null byte, so only the returned length n is
            // used; a failed read (n < 0) gives the entry "l:" with no target.
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            tree.insert(relative, "l:" + QByteArray(target, n < 0 ? 0 : qsizetype(n)));
        } else if (info.isDir())
            tree.insert(relative, "d");
        else
            tree.insert(relative, testsupport::readFile(path));
    }
    return tree;
}

// Whether the folder at `path` is missing or holds nothing.
inline bool isEmptyOrMissing(const QString &path)
{
    // Hidden and System are in the filter, so a folder holding only dot files or special files
    // counts as not empty.
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class HidingFixture : public vaulttest::VaultFixture
{
protected:
    void SetUp() override
    {
        vault = create();
        ASSERT_TRUE(vault);
        origin = path(QStringLiteral("Documents/Project"));
        ASSERT_TRUE(testsupport::writeFile(origin + QStringLiteral("/notes.txt"), "a few words"));
        ASSERT_TRUE(testsupport::writeFile(origin + QStringLiteral("/empty"), QByteArray()));
        ASSERT_TRUE(
            testsupport::writeFile(origin + QStringLiteral("/sub/big.bin"), testsupport::pattern(2500000)));
        ASSERT_TRUE(testsupport::writeFile(origin + QStringLiteral("/sub/tiny"), "12345"));
        ASSERT_EQ(::symlink("notes.txt", QFile::encodeName(origin + QStringLiteral("/link")).constData()), 0);
        // Read before the item is added and any operation runs, so `original` holds the tree
        // exactly as written here.
        original = readTree(origin);
        item = vault->addItemWithOriginURL(origin, nullptr, 2500016, true);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->setupAndSaveToParentContext(true));
    }

    // Runs a new operation of `direction` for the item on a worker thread to its end.
    VQItemHideOperation::Ptr run(VQHideOperation::Direction direction,
                                 const VQItemHideOperation::StepHook &hook = {})
    {
        auto operation = std::make_shared<VQItemHideOperation>(item, vault, direction);
        // The handler is one object for the whole test, so the calls of a hide and a later unhide
        // add to the same lists.
        operation->setErrorsHandler(errors);
        operation->setStepHook(hook);
        item->setHideOperation(operation);
        vaulttest::runOnWorker([&] { operation->start(); });
        return operation;
    }

    QString dataFolder() const { return vault->vaultDataURL(); }
    QString tempFolder() const { return vault->tempStorageURL(); }

    VQVault::Ptr vault;
    VQItem::Ptr item;
    QString origin;
    QMap<QString, QByteArray> original;
    // gtest makes a new fixture for each test, so each test starts with an empty handler and its
    // default answers.
    std::shared_ptr<RecordingErrorsHandler> errors = std::make_shared<RecordingErrorsHandler>();
};

} // namespace hidingtest
