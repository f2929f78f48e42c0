#pragma once

// Fixtures of the source-list tests: a vault manager over a temporary home with an unlocked primary
// vault (and drive vaults on folders that stand for volumes), items with file-manager tags, and a
// recorder of what an item model announces.

#include "../vault/VaultTestSupport.h"
#include "TestSupport.h"
#include "VaultManagerTestSupport.h"
#include "vault/metadata/FileAttributes.h"
#include "vault/tags/VQTagsCollector.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <ostream>
#include <utility>

namespace sourcelisttest {

using registrytest::kPassword;

// What a model announced, one line per signal: "+root 2" (rows inserted at 2 under the root),
// "-1 3-4" (rows 3 to 4 removed under top-level row 1), "reset"; data changes apart, as "1/0"
// (row 0 under top-level row 1) with the roles.
class ModelChanges
{
public:
    explicit ModelChanges(QAbstractItemModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex &parent, int first, int last) {
                             rows.append(QLatin1Char('+') + span(parent, first, last));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex &parent, int first, int last) {
                             rows.append(QLatin1Char('-') + span(parent, first, last));
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model,
                         [this] { rows.append(QStringLiteral("reset")); });
        QObject::connect(
            &model, &QAbstractItemModel::dataChanged, &model,
            [this](const QModelIndex &topLeft, const QModelIndex &, const QList<int> &roles) {
                data.append(
                    {where(topLeft.parent()) + QLatin1Char('/') + QString::number(topLeft.row()), roles});
            });
    }

    // The row announcements so far, forgotten.
    QStringList takeRows() { return std::exchange(rows, {}); }

    QStringList rows;
    QList<std::pair<QString, QList<int>>> data;

private:
    static QString where(const QModelIndex &parent)
    {
        return parent.isValid() ? QString::number(parent.row()) : QStringLiteral("root");
    }
    static QString span(const QModelIndex &parent, int first, int last)
    {
        return where(parent) + QLatin1Char(' ') + QString::number(first) +
               (first == last ? QString() : QLatin1Char('-') + QString::number(last));
    }
};

class SourceListFixture : public registrytest::VaultManagerFixture
{
protected:
    // Makes a drive vault folder on the volume folder `volume` (under "drives") with the password.
    static bool makeDriveVault(const QString &volume, const QString &name)
    {
        QDir().mkpath(volume);
        VQVault::Ptr vault = VQVault::createVaultAtURL(volume + QLatin1Char('/') + name, kPassword, nullptr);
        return vault && vault->unload();
    }
    QString volume(const QString &name) const { return drives() + QLatin1Char('/') + name; }

    // A new primary vault, every vault loaded as after an unlock.
    VQVaultManager &unlocked()
    {
        VQVaultManager &m = withPrimaryVault();
        EXPECT_TRUE(m.loadAllVaults());
        return m;
    }

    // A visible item of a new file in the home folder, added to the vault.
    VQItem::Ptr addItem(const VQVault::Ptr &vault, const QString &name)
    {
        const QString origin = dir.file(QStringLiteral("home/") + name);
        EXPECT_TRUE(testsupport::writeFile(origin, "text"));
        VQItem::Ptr item = vault->addItemWithOriginURL(origin, nullptr, 4, false);
        EXPECT_TRUE(item && item->setupAndSaveToParentContext(true));
        return item;
    }

    // Gives the item the tags attribute `tags` (comma-separated tag strings) and waits until the
    // manager's collector knows a tag of that string.
    void tagItem(VQItem &item, const QString &tags)
    {
        vault::FileAttributes attributes = item.attributes().value_or(vault::FileAttributes());
        attributes.extendedAttributes.insert(vault::FileAttributes::kTagsAttributeName, tags.toUtf8());
        item.updateAttributes(attributes);
        const QString first = tags.section(QLatin1Char(','), 0, 0);
        EXPECT_TRUE(vaulttest::pumpUntil(
            [&] { return manager->tagsCollector() && manager->tagsCollector()->tagWithTitle(first); }));
    }
};

} // namespace sourcelisttest
