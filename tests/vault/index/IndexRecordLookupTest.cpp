#include "vault/index/IndexRecordLookup.h"

#include "../VaultTestSupport.h"
#include "store/Context.h"
#include "vault/VQItem.h"
#include "vault/metadata/VQFileMetaData.h"

#include <gtest/gtest.h>

using namespace vaulttest;

namespace {

class IndexRecordLookupTest : public VaultFixture
{
};

// A restore looks its records up entry by entry; they are read a folder at a time, and only the
// looked-up item's.
TEST_F(IndexRecordLookupTest, FindsEveryRecordReadingAFolderAtATime)
{
    VQVault::Ptr vault = create();
    ASSERT_TRUE(vault);
    QList<VQItem::Ptr> items;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("other")}) {
        VQItem::Ptr item = VQItem::itemWithOriginPath(path(name), 1, false, vault->context(), vault.get(), {},
                                                      vault->valueCryptor());
        ASSERT_TRUE(item->setupAndSaveToParentContext(true));
        items.append(item);
    }
    // Two trees under one transfer folder; "T/a0" sorts right after the range of "T/a/".
    const QStringList tree{QStringLiteral("T/a"),     QStringLiteral("T/a/x"),
                           QStringLiteral("T/a/y"),   QStringLiteral("T/a/y/1"),
                           QStringLiteral("T/a/y/2"), QStringLiteral("T/a/y/2/deep"),
                           QStringLiteral("T/a/z")};
    const QStringList otherTree{QStringLiteral("T/a0"), QStringLiteral("T/a0/x")};
    for (int i = 0; i < 2; ++i) {
        const QStringList &subPaths = i == 0 ? tree : otherTree;
        items[i]->setRelatedFileRecordWithSubpath(subPaths.first(), VQFileMetaData());
        for (const QString &subPath : subPaths.mid(1)) {
            VQFileMetaData metaData;
            metaData.setResourceFork(subPath.toUtf8()); // tells the records apart
            items[i]->addChildFileRecordWithSubpath(subPath, metaData);
        }
        ASSERT_TRUE(items[i]->commitFilesRecordsToContext());
        items[i]->clearFilesRecords();
    }

    vault::IndexRecordLookup lookup(items[0]->context(), items[0]->managedObjectID(), QStringLiteral("T/a"));
    struct Case
    {
        QString subPath;
        bool found;
    };
    const Case cases[] = {
        {QStringLiteral("T/a"), true},          {QStringLiteral("T/a/x"), true},
        {QStringLiteral("T/a/y"), true},        {QStringLiteral("T/a/y/1"), true},
        {QStringLiteral("T/a/y/2"), true},      {QStringLiteral("T/a/y/2/deep"), true},
        {QStringLiteral("T/a/z"), true},        {QStringLiteral("T/a/missing"), false},
        {QStringLiteral("T/a/y/._x"), false},   {QStringLiteral("T/a0/x"), false}, // another item's
        {QStringLiteral("T/a/y/2/deep"), true}, // read again from the folders kept
    };
    for (const Case &c : cases) {
        std::optional<VQFileRecordValues> values;
        platform::Error error;
        ASSERT_TRUE(lookup.find(c.subPath, &values, &error)) << error.toString().toStdString();
        EXPECT_EQ(values.has_value(), c.found) << c.subPath.toStdString();
        if (values && c.subPath != QStringLiteral("T/a")) {
            EXPECT_EQ(values->toMetaData(*vault->valueCryptor()).resourceFork(), c.subPath.toUtf8());
        }
    }
    // The root alone, then the folders T/a, T/a/y, T/a/y/2 and T/a0, each once.
    EXPECT_EQ(lookup.queryCount(), 5);

    // Once the vault is unloaded the records cannot be read: a failure, never "no record".
    vault->unload();
    vault::IndexRecordLookup closed(items[0]->context(), items[0]->managedObjectID(), QStringLiteral("T/a"));
    std::optional<VQFileRecordValues> values;
    EXPECT_FALSE(closed.find(QStringLiteral("T/a/x"), &values));
}

} // namespace
