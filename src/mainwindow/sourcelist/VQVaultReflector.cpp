/*
 * Builds the node of a files vault or of the secure notes and keeps its group rows in step with
 * the vault's reflector callbacks. Both factories register the node as reflector and lay out the
 * overall row, the groups in the vault's order and the add-group row, then connect the vault's
 * destruction to modelObjectDestroyed(). Added groups go through insertGroupRow(), which keeps the
 * add-group row last; removed groups go through removeRowOf().
 */
#include "mainwindow/sourcelist/VQVaultReflector.h"

#include "mainwindow/sourcelist/VQNewCategoryReflector.h"
#include "mainwindow/sourcelist/VQOverallCategory.h"
#include "notes/VQNotesVault.h"
#include "platform/Paths.h"
#include "shared/Localization.h"
#include "vault/VQVault.h"

namespace {

// "Vault on <name>", the name being the vault folder's without its extension (the vault folder is
// the parent of the data folder).
QString driveVaultTitle(const VQVault &vault)
{
    // For a data folder ".../Stuff.vault/Data", the folder is "Stuff.vault", the name is "Stuff",
    // and the title is "Vault on Stuff".
    const QString folder = platform::paths::parent(vault.vaultDataURL());
    const QString name = platform::paths::deletingExtension(platform::paths::lastComponent(folder));
    return shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Vault on ")) + name;
}

} // namespace

VQVaultReflector::VQVaultReflector(QString title, QString iconName, bool isNotes)
    : SourceListNode(title.toUpper(), std::move(iconName))
    , m_isNotes(isNotes)
{}

std::unique_ptr<VQVaultReflector> VQVaultReflector::vaultReflectorFromVault(VQVault *vault)
{
    if (!vault)
        return nullptr;
    const bool primary = vault->isDefault();
    std::unique_ptr<VQVaultReflector> node(new VQVaultReflector(
        primary ? shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Primary Vault"))
                : driveVaultTitle(*vault),
        primary ? QStringLiteral("LocalVaultIcon") : QStringLiteral("ExternalVaultIcon"), false));
    node->m_vault = vault;
    vault->setReflector(node.get());
    // The node keeps the overall row for allFilesCategory(), and the row list gets the same shared
    // pointer.
    node->m_allFilesCategory = std::make_shared<VQOverallCategory>(vault);
    QList<SourceListRow> rows{SourceListRow::overall(node->m_allFilesCategory)};
    for (const VQCategory::Ptr &group : vault->categories())
        rows.append(SourceListRow::group(group));
    // Each node gets its own add-group row; the row holds no state.
    rows.append(SourceListRow::newGroup(std::make_shared<VQNewCategoryReflector>()));
    node->setInitialRows(std::move(rows));
    connect(vault, &QObject::destroyed, node.get(), &VQVaultReflector::vaultDestroyed);
    return node;
}

std::unique_ptr<VQVaultReflector> VQVaultReflector::vaultReflectorWithNoteVault(VQNotesVault *notesVault)
{
    if (!notesVault)
        return nullptr;
    std::unique_ptr<VQVaultReflector> node(
        new VQVaultReflector(shared::localizedString(QT_TRANSLATE_NOOP("Localizable", "Secure Notes")),
                             QStringLiteral("SecureNotesIcon"), true));
    node->m_notesVault = notesVault;
    notesVault->setReflector(node.get());
    node->m_allFilesCategory = std::make_shared<VQOverallCategory>(notesVault);
    QList<SourceListRow> rows{SourceListRow::overall(node->m_allFilesCategory)};
    for (const VQNoteCategory::Ptr &group : notesVault->categories())
        rows.append(SourceListRow::noteGroup(group));
    rows.append(SourceListRow::newGroup(std::make_shared<VQNewCategoryReflector>()));
    node->setInitialRows(std::move(rows));
    connect(notesVault, &QObject::destroyed, node.get(), &VQVaultReflector::vaultDestroyed);
    return node;
}

VQVaultReflector::~VQVaultReflector()
{
    // Each pointer is checked, since only one of them is set, and a reflector is cleared only
    // while it still names this node.
    if (m_vault && m_vault->reflector() == this)
        m_vault->setReflector(nullptr);
    if (m_notesVault && m_notesVault->reflector() == this)
        m_notesVault->setReflector(nullptr);
}

void VQVaultReflector::didAddCategory(VQVault *vault, VQCategory *category)
{
    // The row needs the shared pointer the vault keeps, so a category the vault does not list is
    // ignored.
    if (!vault || vault != m_vault || !category)
        return;
    for (const VQCategory::Ptr &group : vault->categories()) {
        if (group.get() == category) {
            insertGroupRow(SourceListRow::group(group));
            return;
        }
    }
}

void VQVaultReflector::didRemoveCategory(VQVault *vault, VQCategory *category)
{
    // Unlike adding, a null category is let through here; removeRowOf() drops it.
    if (!vault || vault != m_vault)
        return;
    removeRowOf(category);
}

void VQVaultReflector::didAddCategory(VQNotesVault *notesVault, VQNoteCategory *category)
{
    if (!notesVault || notesVault != m_notesVault || !category)
        return;
    // The note group's shared pointer comes from its own weak reference instead of a search; if
    // nothing owns the group any more, the lock fails and no row is added.
    if (VQNoteCategory::Ptr group = category->weak_from_this().lock())
        insertGroupRow(SourceListRow::noteGroup(std::move(group)));
}

void VQVaultReflector::didRemoveCategory(VQNotesVault *notesVault, VQNoteCategory *category)
{
    if (!notesVault || notesVault != m_notesVault)
        return;
    removeRowOf(category);
}

void VQVaultReflector::insertGroupRow(const SourceListRow &row)
{
    // With rows [overall, A, B, add-group], count is 4, so the new group goes at index 3, after B
    // and before the add-group row.
    const qsizetype count = categories().size();
    insertRow(count > 0 ? count - 1 : 0, row);
}

void VQVaultReflector::removeRowOf(const QObject *group)
{
    if (!group)
        return;
    const qsizetype index = indexOfObject(group);
    if (index >= 0)
        removeRowAt(index);
}

void VQVaultReflector::vaultDestroyed()
{
    // Only announced; the node keeps its rows for its owner to deal with.
    Q_EMIT modelObjectDestroyed();
}
