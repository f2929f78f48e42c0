#pragma once

// The first row of a vault node ("All Files") or of the secure-notes node ("All Notes"): the node's
// own copy of the vault's `items`, kept in step by observing the vault, and the vault's count of
// visible items (always 0 for the notes). The items list of the window shows items() or notes()
// of the selected overall row and follows its "items" announcements: indexed insertions and
// removals where the vault's change has indexes, a change of the whole list otherwise.
//
// The vault is not owned: when it is destroyed the row empties its copy (announced as a change of
// the whole list; its items name that vault) and its count, and observes nothing more. Main thread
// only.

#include "notes/VQNote.h"
#include "notes/VQNotesVault.h"
#include "platform/ObservableObject.h"
#include "vault/VQItem.h"
#include "vault/VQVault.h"

#include <QList>
#include <QPointer>
#include <QString>

class VQOverallCategory : public platform::ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isNotesVault READ isNotesVault CONSTANT)
    Q_PROPERTY(quint64 unhiddenItemsCount READ unhiddenItemsCount NOTIFY unhiddenItemsCountChanged)

public:
    // "All Files" of a files vault; the count follows the vault's visible items.
    explicit VQOverallCategory(VQVault *vault, QObject *parent = nullptr);
    // "All Notes" of the notes vault; the count stays 0.
    explicit VQOverallCategory(VQNotesVault *notesVault, QObject *parent = nullptr);
    ~VQOverallCategory() override;

    QString title() const { return m_title; }
    bool isNotesVault() const { return m_isNotes; }
    // Null once the vault is destroyed.
    VQVault *vault() const { return m_vault; }
    VQNotesVault *notesVault() const { return m_notesVault; }

    // The copy of a files vault's items (empty for the notes), and of the notes vault's notes.
    const QList<VQItem::Ptr> &items() const { return m_items; }
    const QList<VQNote::Ptr> &notes() const { return m_notes; }
    qsizetype itemsCount() const { return m_isNotes ? m_notes.size() : m_items.size(); }
    quint64 unhiddenItemsCount() const { return m_unhiddenItemsCount; }

Q_SIGNALS:
    void unhiddenItemsCountChanged();

private:
    void observe(platform::ObservableObject *vault);
    void vaultItemsDidChange(ChangeKind kind, const Indexes &indexes);
    void vaultItemsWereSet();
    void takeVaultCount();
    void vaultDestroyed();

    const bool m_isNotes;
    const QString m_title;
    QPointer<VQVault> m_vault;
    QPointer<VQNotesVault> m_notesVault;
    QList<VQItem::Ptr> m_items;
    QList<VQNote::Ptr> m_notes;
    quint64 m_unhiddenItemsCount = 0;
};
