#pragma once

// The top-level node of one files vault or of the secure notes. Its rows are the overall row ("All
// Files" / "All Notes", allFilesCategory()), the vault's groups (or note groups) in their order,
// and the add-group row last. It is the vault's reflector while it lives: the vault tells it of
// added and removed groups and it announces each as an indexed change of "categories"; callbacks
// of another vault are ignored.
//
// The vault holds the node without owning it and the node holds the vault weakly: the node takes
// itself back as reflector when it goes, and when the vault is destroyed first the node reaches it
// no more and emits modelObjectDestroyed(). Main thread only.

#include "mainwindow/sourcelist/SourceListNode.h"
#include "notes/VQNotesVault.h"
#include "vault/VQVault.h"
#include "vault/VQVaultReflectorDelegate.h"

#include <QPointer>
#include <memory>

class VQOverallCategory;

class VQVaultReflector : public SourceListNode, public VQVaultReflectorDelegate
{
    Q_OBJECT

public:
    // The node of a files vault: "PRIMARY VAULT" with "LocalVaultIcon" for the primary vault,
    // otherwise "VAULT ON <FOLDER NAME>" with "ExternalVaultIcon".
    static std::unique_ptr<VQVaultReflector> vaultReflectorFromVault(VQVault *vault);
    // The node of the secure notes: "SECURE NOTES" with "SecureNotesIcon".
    static std::unique_ptr<VQVaultReflector> vaultReflectorWithNoteVault(VQNotesVault *notesVault);
    ~VQVaultReflector() override;

    Kind kind() const override { return m_isNotes ? Kind::Notes : Kind::Vault; }
    // Null for the notes node, and once the vault is destroyed.
    VQVault *vault() const { return m_vault; }
    // Null for a files vault's node, and once the notes vault is destroyed.
    VQNotesVault *notesVault() const { return m_notesVault; }
    VQOverallCategory *allFilesCategory() const { return m_allFilesCategory.get(); }

    // VQVaultReflectorDelegate
    void didAddCategory(VQVault *vault, VQCategory *category) override;
    void didRemoveCategory(VQVault *vault, VQCategory *category) override;
    void didAddCategory(VQNotesVault *notesVault, VQNoteCategory *category) override;
    void didRemoveCategory(VQNotesVault *notesVault, VQNoteCategory *category) override;

private:
    VQVaultReflector(QString title, QString iconName, bool isNotes);
    // Before the add-group row, or first when there are no rows.
    void insertGroupRow(const SourceListRow &row);
    void removeRowOf(const QObject *group);
    void vaultDestroyed();

    const bool m_isNotes;
    QPointer<VQVault> m_vault;
    QPointer<VQNotesVault> m_notesVault;
    std::shared_ptr<VQOverallCategory> m_allFilesCategory;
};
