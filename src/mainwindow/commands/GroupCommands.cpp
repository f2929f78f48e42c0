/*
 * Carries out the group commands over the source list's model and view, reaching each vault
 * through the node's VQVaultReflector and finding groups in the vault's own list by pointer
 * identity. A new group is added through its vault; its row is then selected, and a QLineEdit is
 * laid over the row on the next event-loop turn. The editor's editingFinished stores the title,
 * while the event filter catches Escape, and both mark the field "finished" so it closes only
 * once. Removal asks a blocking question, then checks isStillListed before it removes the group
 * alone, removes its notes and then the group, or hands the items to the injected removal and
 * drops the group in that removal's completion.
 */
#include "mainwindow/commands/GroupCommands.h"

#include "engine/hiding/VQHideManager.h"
#include "mainwindow/sourcelist/SourceListModel.h"
#include "mainwindow/sourcelist/SourceListView.h"
#include "mainwindow/sourcelist/VQOverallCategory.h"
#include "mainwindow/sourcelist/VQVaultReflector.h"
#include "notes/VQNoteCategory.h"
#include "notes/VQNotesVault.h"
#include "platform/Log.h"
#include "shared/Localization.h"
#include "shared/VQAlertManager.h"
#include "vault/VQCategory.h"
#include "vault/VQVault.h"
#include "vault/tags/VQTag.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace mainwindow {

namespace {

VQVaultReflector *vaultNode(SourceListNode *node)
{
    // Only a Tags node is refused; every other kind is cast statically to a vault reflector.
    if (!node || node->kind() == SourceListNode::Kind::Tags)
        return nullptr;
    return static_cast<VQVaultReflector *>(node);
}

// The vault's own pointer to one of its groups.
VQCategory::Ptr groupOfVault(VQVault *vault, const VQCategory *group)
{
    if (!vault)
        return nullptr;
    // This is a linear scan by raw pointer. It returns the vault's own shared owner, so removal
    // passes the exact Ptr the vault holds, and it returns null once the group is no longer in the
    // vault.
    for (const VQCategory::Ptr &candidate : vault->categories()) {
        if (candidate.get() == group)
            return candidate;
    }
    return nullptr;
}

// This is the notes-vault counterpart of groupOfVault, with the same scan and the same null result
// for a group that is already gone.
std::shared_ptr<VQNoteCategory> groupOfNotesVault(VQNotesVault *notes, const VQNoteCategory *group)
{
    if (!notes)
        return nullptr;
    for (const std::shared_ptr<VQNoteCategory> &candidate : notes->categories()) {
        if (candidate.get() == group)
            return candidate;
    }
    return nullptr;
}

// The room the row's counter takes at its right end.
constexpr int kTitleTrailingSpace = 48;

// The answers of the group-removal questions.
constexpr int kKeepContents = 0;
constexpr int kRemoveContents = 1;

} // namespace

GroupCommands::GroupCommands(SourceListView *view, SourceListModel *model, Services services, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_model(model)
    , m_services(std::move(services))
{
    // A title is edited only when a command asks for it.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

bool GroupCommands::addCategoryWithTitle(const QString &title, SourceListNode *node)
{
    VQVaultReflector *reflector = vaultNode(node);
    if (!reflector)
        return false;
    // A reflector shows either a notes vault or a files vault, and the notes case is tested first.
    // A missing vault yields false.
    if (reflector->isNotesVault()) {
        VQNotesVault *notes = reflector->notesVault();
        return notes && notes->addCategoryWithTitle(title);
    }
    VQVault *vault = reflector->vault();
    return vault && vault->addCategoryWithTitle(title);
}

void GroupCommands::removeCategory(const SourceListRow &group, VQVaultReflector *node)
{
    if (!node)
        return;
    if (VQCategory *category = group.category()) {
        // A group no longer found in the vault is skipped, so a group removed twice is not passed
        // to removeCategory again.
        if (const VQCategory::Ptr owned = groupOfVault(node->vault(), category))
            node->vault()->removeCategory(owned);
    } else if (VQNoteCategory *noteGroup = group.noteCategory()) {
        if (const auto owned = groupOfNotesVault(node->notesVault(), noteGroup))
            node->notesVault()->removeCategory(owned);
    }
    m_services.selectAllFilesGroupOfVault(node);
}

bool GroupCommands::isStillListed(const VQVaultReflector *node, const QObject *vault,
                                  const SourceListRow &group) const
{
    // The node must still have an index in the model; an unmounted vault's node has none.
    if (!node || !vault || !m_model || !m_model->indexOfNode(node).isValid())
        return false;
    // This compares the object the node shows now with the one held before the question, so a node
    // that now shows a different vault fails the check.
    const QObject *shown = node->isNotesVault() ? static_cast<const QObject *>(node->notesVault())
                                                : static_cast<const QObject *>(node->vault());
    // indexOfObject returns a negative value once the group's row is gone.
    return shown == vault && node->indexOfObject(group.object()) >= 0;
}

void GroupCommands::addNewGroup(const QModelIndex &addGroupRow)
{
    if (!m_model || !addGroupRow.isValid())
        return;
    // The row is read before the insertion. The new group lands at this row, so index(row, 0,
    // parent) afterwards names the new group. The parent is kept as a persistent index so it
    // survives the insertion.
    const int row = addGroupRow.row();
    const QPersistentModelIndex parent = addGroupRow.parent();
    // The new group is inserted before the add-group row: it takes that row.
    if (addCategoryWithTitle(shared::localizedString("New Group"), m_model->nodeForIndex(parent)))
        selectAndRename(m_model->index(row, 0, parent));
    // The event is tracked even when no group could be added.
    trackCreateGroup();
}

void GroupCommands::addNewGroupFromMenu(const QModelIndex &clickedRow)
{
    if (!m_model || !clickedRow.isValid())
        return;
    const QPersistentModelIndex parent = clickedRow.parent();
    SourceListNode *node = m_model->nodeForIndex(parent);
    if (!addCategoryWithTitle(shared::localizedString("New Group"), node))
        return;
    // The row just above the add-group row.
    selectAndRename(m_model->index(int(node->categories().size()) - 2, 0, parent));
    // Unlike addNewGroup, this path tracks only a group that was actually added.
    trackCreateGroup();
}

void GroupCommands::selectAndRename(const QModelIndex &row)
{
    if (!row.isValid() || !m_view)
        return;
    // ClearAndSelect makes the new row both the only selected row and the current one, before its
    // title is edited.
    m_view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    renameGroupByIndex(row);
}

void GroupCommands::renameGroupByIndex(const QModelIndex &row)
{
    const QPersistentModelIndex persistent(row);
    // The persistent index follows the row if rows are inserted or removed before the deferred
    // call runs.
    QTimer::singleShot(0, this, [this, persistent] { reallyRenameGroupByIndex(persistent); });
}

void GroupCommands::reallyRenameGroupByIndex(const QPersistentModelIndex &row)
{
    // Rows that are not editable are ignored, and so is a row that vanished while the call waited.
    if (!m_view || !m_model || !row.isValid() || !(row.flags() & Qt::ItemIsEditable))
        return;
    // Any title field still open is deleted so only one field is ever over the view. Deleting a
    // null QPointer's data does nothing.
    delete m_titleEditor.data();
    // The row carries its counter as the view's index widget, so the view's own editing is not
    // available: the title field is laid over the row's title.
    auto *editor = new QLineEdit(m_view->viewport());
    m_titleEditor = editor;
    editor->setObjectName(QStringLiteral("groupTitle"));
    editor->setFrame(false);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, QColor::fromRgbF(0.16f, 0.17f, 0.2f));
    palette.setColor(QPalette::Text, QColor::fromRgbF(1, 1, 1, 0.9f));
    palette.setColor(QPalette::Highlight, QColor::fromRgbF(0.51f, 0.79f, 0.99f));
    palette.setColor(QPalette::HighlightedText, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    editor->setPalette(palette);
    // The field is inset 20 points on the left and 2 points top and bottom, and it stops
    // kTitleTrailingSpace short of the right end so the counter stays visible.
    editor->setGeometry(m_view->visualRect(row).adjusted(20, 2, -kTitleTrailingSpace, -2));
    editor->setText(row.data(Qt::EditRole).toString());
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    // The whole title is selected: what is typed replaces it.
    editor->selectAll();

    // Return or leaving the field stores the title; Escape leaves it as it was.
    const QPointer<QLineEdit> guard = editor;
    // The "finished" property makes the first closing path win. A second editingFinished, for
    // example on focus loss after Return, or one that follows Escape returns without storing
    // anything.
    connect(editor, &QLineEdit::editingFinished, this, [this, guard, row] {
        if (!guard || guard->property("finished").toBool())
            return;
        guard->setProperty("finished", true);
        // Storing goes through the model's setData. If the row is gone, the text is dropped.
        if (m_model && row.isValid())
            m_model->setData(row, guard->text(), Qt::EditRole);
        guard->hide();
        // deleteLater, not delete, because this runs inside the field's own signal.
        guard->deleteLater();
        if (m_view)
            m_view->setFocus(Qt::OtherFocusReason);
    });
    // This filter is what lets Escape reach GroupCommands::eventFilter.
    editor->installEventFilter(this);
}

bool GroupCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Only Escape on the current title field is handled here; every other event goes to the base
    // filter.
    if (event->type() == QEvent::KeyPress && watched == m_titleEditor &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // The field is marked finished before it is hidden. Hiding a focused QLineEdit takes its
        // focus, and the editingFinished that this may send then stores nothing.
        m_titleEditor->setProperty("finished", true);
        m_titleEditor->hide();
        m_titleEditor->deleteLater();
        if (m_view)
            m_view->setFocus(Qt::OtherFocusReason);
        // Returning true consumes Escape, so the line edit never handles the key itself.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void GroupCommands::removeGroupAtRow(const QModelIndex &row)
{
    const std::optional<SourceListRow> group = m_model ? m_model->rowForIndex(row) : std::nullopt;
    VQVaultReflector *node = vaultNode(m_model ? m_model->nodeForIndex(row) : nullptr);
    if (!group || !node)
        return;
    VQNoteCategory *noteGroup = group->noteCategory();
    VQCategory *category = group->category();
    if (!noteGroup && !category)
        return;
    // An empty group or note group is removed at once, without asking.
    if (noteGroup ? noteGroup->items().isEmpty() : category->items().isEmpty()) {
        removeCategory(*group, node);
        return;
    }

    // Held by identity across the question (see the class comment); `group` keeps the group alive.
    const QPointer<GroupCommands> self = this;
    const QPointer<VQVaultReflector> heldNode = node;
    const QPointer<QObject> heldVault =
        noteGroup ? static_cast<QObject *>(node->notesVault()) : static_cast<QObject *>(node->vault());
    // The note question or the files question is chosen by the kind of group.
    const int answer = noteGroup ? VQAlertManager::showDeletingNotesCategoryAlert()
                                 : VQAlertManager::showDeletingCategoryAlert();
    // Any answer other than the two known constants counts as cancel. The code also stops here if
    // the commands themselves were destroyed during the question.
    if (!self || (answer != kKeepContents && answer != kRemoveContents))
        return;
    // Everything that was held before the question is looked up again. If any part of it is gone,
    // nothing changes.
    if (!isStillListed(heldNode, heldVault, *group)) {
        VLOG_INFO(QStringLiteral("Main Window: a group left the list while its removal was asked (its vault "
                                 "was unmounted or the group removed); nothing was removed"));
        VQAlertManager::showGroupNoLongerListedAlert();
        return;
    }
    if (answer == kKeepContents) {
        removeCategory(*group, heldNode);
        return;
    }

    // The contents as they are now.
    if (noteGroup) {
        // Notes are removed directly from the notes vault, before their group.
        heldNode->notesVault()->removeNotes(noteGroup->items());
        removeCategory(*group, heldNode);
        return;
    }
    // The items go through the worker's removal; the group goes when it is over. Until then the group
    // shows its items unhiding.
    const QPointer<VQVault> vault = heldNode->vault();
    // The owner is found before the items are handed over. Holding it keeps the group alive until
    // the completion runs, even if the vault drops it meanwhile.
    const VQCategory::Ptr owned = groupOfVault(vault, category);
    // The completion may run after the window is gone. Each pointer is guarded, so the group still
    // leaves a live vault, and selecting the first row needs both the commands and the node.
    m_services.removeItems(category->items(), [self, vault, owned, heldNode] {
        // removeCategory returning false is only logged; the completion still goes on to select
        // the first row.
        if (vault && owned && !vault->removeCategory(owned))
            VLOG_WARN(
                QStringLiteral("Main Window Error: a removed group could not be taken out of its vault"));
        if (self && heldNode)
            self->m_services.selectAllFilesGroupOfVault(heldNode);
    });
}

void GroupCommands::hideAllInGroup(const QModelIndex &row)
{
    const std::optional<SourceListRow> shown = m_model ? m_model->rowForIndex(row) : std::nullopt;
    if (!shown)
        return;
    QList<VQItem::Ptr> items;
    // The items depend on the row kind: the "All Files" row of a files vault, a group, or a tag.
    // The overall row of a notes vault gives no items, so nothing is hidden.
    if (VQOverallCategory *overall = shown->overallCategory()) {
        if (!overall->isNotesVault())
            items = overall->items();
    } else if (VQCategory *category = shown->category()) {
        items = category->items();
    } else if (VQTag *tag = shown->tag()) {
        items = tag->items();
    }
    if (!items.isEmpty())
        m_services.hideManager->hideItems(items);
}

void GroupCommands::trackCreateGroup()
{
    // The label is read when the event is sent: "Notes" while the notes list is shown, otherwise
    // "Files".
    m_services.track(QStringLiteral("Create Group"),
                     m_services.notesShown() ? QStringLiteral("Notes") : QStringLiteral("Files"));
}

} // namespace mainwindow
