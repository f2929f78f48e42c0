#pragma once

// Items with tags for the tag tests: made in a real vault in a temporary folder, their tags set
// through their attributes as the file manager's tags attribute holds them.

#include "../VaultTestSupport.h"
#include "vault/VQItem.h"
#include "vault/metadata/VQFileMetaData.h"

namespace tagstest {

class TagsFixture : public vaulttest::VaultFixture
{
protected:
    void SetUp() override
    {
        vault = create();
        ASSERT_TRUE(vault);
    }
    // A visible item of `origin` (a file in the temporary folder unless a path is given).
    VQItem::Ptr makeItem(const QString &origin)
    {
        const QString originPath = origin.startsWith(QLatin1Char('/')) ? origin : path(origin);
        return VQItem::itemWithOriginPath(originPath, 1, false, vault->context(), vault.get(), {},
                                          vault->valueCryptor());
    }
    // An item carrying `tags` (the tags attribute's comma-separated value).
    VQItem::Ptr itemWithTags(const QString &origin, const QString &tags)
    {
        VQItem::Ptr item = makeItem(origin);
        setTags(item, tags);
        return item;
    }
    static void setTags(const VQItem::Ptr &item, const QString &tags)
    {
        vault::FileAttributes attributes = item->attributes().value_or(vault::FileAttributes());
        attributes.extendedAttributes.insert(vault::FileAttributes::kTagsAttributeName, tags.toUtf8());
        item->updateAttributes(attributes);
    }

    VQVault::Ptr vault;
};

} // namespace tagstest
