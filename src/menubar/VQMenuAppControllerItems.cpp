// The tray panel's items, search, row switches, drops and commands.

#include "menubar/VQMenuAppApplication.h"
#include "menubar/VQMenuAppController.h"
#include "menubar/panel/MenuAppView.h"
#include "menubar/panel/VQMenuAppRowView.h"
#include "menubar/panel/VQMenuAppWindow.h"
#include "menubar/panel/VQMenuLockButton.h"
#include "platform/MainThread.h"
#include "platform/ObservableObject.h"
#include "shared/Localization.h"
#include "shared/QXAnalyticsTracker.h"
#include "shared/VQPreferences.h"
#include "vault/VQHideOperation.h"
#include "widgets/controls/QXHoveredButton.h"
#include "widgets/switch/VQSwitchButton.h"

#include <QLabel>
#include <QLineEdit>

using Kind = platform::ObservableObject::ChangeKind;

// --- the mirror of the vault manager's items ---

void VQMenuAppController::setupContent()
{
    // Reads the whole list at once, or an empty one when no item source is given; the rows then
    // follow from it.
    m_allItems.set(m_services.items ? m_services.items() : QList<VQItem::Ptr>());
    reloadRecentItems();
    // A repeated call only rereads: connecting just while none are held keeps each announcement to
    // one reload. With no announcer, the mirror stays as read here.
    if (!m_itemsConnections.isEmpty() || !m_services.itemsAnnouncer)
        return;
    platform::ObservableObject *announcer = m_services.itemsAnnouncer;
    m_itemsConnections.append(
        connect(announcer, &platform::ObservableObject::valueDidChange, this, [this](const QByteArray &key) {
            // The announcer's other keys are ignored.
            if (key == "items")
                itemsDidChange();
        }));
    m_itemsConnections.append(
        connect(announcer, &platform::ObservableObject::valuesDidChange, this,
                [this](Kind kind, const platform::ObservableObject::Indexes &indexes, const QByteArray &key) {
                    if (key == "items")
                        itemsDidChangeAtIndexes(int(kind), indexes);
                }));
}

// Disconnects each held connection and empties the list, so that a later setupContent connects
// again.
void VQMenuAppController::stopObservingItems()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_itemsConnections))
        disconnect(connection);
    m_itemsConnections.clear();
}

void VQMenuAppController::itemsDidChange()
{
    // A whole-list change replaces the mirror with a fresh read.
    m_allItems.set(m_services.items());
    reloadRecentItems();
}

void VQMenuAppController::itemsDidChangeAtIndexes(int kind, const QList<qsizetype> &indexes)
{
    // The kind arrives as an int and is turned back into the announcer's kind here.
    switch (Kind(kind)) {
    case Kind::Insertion: {
        // The announcement carries the indexes; the new objects are read at them from the list as it is now.
        const QList<VQItem::Ptr> current = m_services.items();
        QList<VQItem::Ptr> added;
        for (qsizetype index : indexes) {
            // One index outside the current list abandons the whole insertion, leaving the mirror
            // and rows unchanged: indexes {2, 5} against four items stop at 5.
            if (index < 0 || index >= current.size())
                return;
            added.append(current[index]);
        }
        // When the mirror refuses the insertion, the rows are not rebuilt.
        if (!m_allItems.insert(indexes, added))
            return;
        break;
    }
    case Kind::Removal:
        if (!m_allItems.remove(indexes))
            return;
        break;
    // A replacement leaves the mirror as it is and only recomputes the rows, which stay when the
    // list and row count come out the same.
    case Kind::Replacement:
        break;
    }
    reloadRecentItems();
}

void VQMenuAppController::reloadRecentItems()
{
    // Also refreshes the placeholders and the Show All title, even when the rows end up kept.
    const QList<VQItem::Ptr> items = recentItemsWithFilter(m_filter ? &*m_filter : nullptr);
    // The row-count check forces a rebuild when the view's rows no longer match the list, even if
    // the items are equal.
    if (items == m_recentItems && m_view->rows().size() == items.size())
        return;
    m_recentItems = items;
    QList<VQMenuAppRowView *> rows;
    for (const VQItem::Ptr &item : items) {
        // Every rebuild makes new row views; setRows deletes the old ones.
        auto *row = new VQMenuAppRowView(item, m_services.thumbnails);
        connect(row, &VQMenuAppRowView::switchClicked, this,
                [this](VQMenuAppRowView *clicked) { switcherAction(int(m_view->rows().indexOf(clicked))); });
        rows.append(row);
    }
    m_view->setRows(rows);
}

QList<VQItem::Ptr> VQMenuAppController::recentItemsWithFilter(const shared::SearchMatcher *filter)
{
    // With no items at all, the no-files placeholder shows and no rows are returned, whatever the
    // filter.
    if (m_allItems.isEmpty()) {
        m_view->noFilesView()->show();
        m_view->noResultsView()->hide();
        m_view->setShowAllTitle(shared::localizedString("Show Velmo to Add Files..."));
        return {};
    }
    const QList<VQItem::Ptr> items = menubar::recentItems(m_allItems.items(), filter);
    m_view->noFilesView()->hide();
    // No Results appears only when items exist but none pass the filter.
    m_view->noResultsView()->setVisible(items.isEmpty());
    m_view->setShowAllTitle(shared::localizedString("Show All in Velmo..."));
    return items;
}

// --- the search ---

void VQMenuAppController::changeFilterPredicate(const QString &text)
{
    if (!text.isEmpty()) {
        // The search is tracked once per search, when a filter first appears, not on each
        // keystroke.
        if (!m_filter)
            trackHelperEvent(QStringLiteral("Search"), QStringLiteral("Helper"));
        // The text is data: the same matcher as the main window's, where only * and ? are wildcards.
        m_filter.emplace(text);
        m_view->tableNameLabel()->setText(shared::localizedString("Search Results"));
    } else {
        // Empty text drops the filter, so the rows return to the most recently used.
        m_filter.reset();
        m_view->tableNameLabel()->setText(shared::localizedString("Recently Used"));
    }
    reloadRecentItems();
}

// --- the rows ---

void VQMenuAppController::switcherAction(int row)
{
    // Switches are shown only unlocked; one clicked while a lock arrives does nothing.
    if (m_services.application->isLocked())
        return;
    // The row must exist both in the list and among the view's rows.
    if (row < 0 || row >= m_recentItems.size() || row >= m_view->rows().size())
        return;
    const VQItem::Ptr item = m_recentItems[row];
    VQSwitchButton *sender = m_view->rows()[row]->processButton();
    const std::shared_ptr<VQHideOperation> operation = item->hideOperation();
    // A running or waiting operation is only cancelled; the press never also starts a hide or
    // unhide.
    if (operation && (operation->isExecuting() || operation->isWaiting())) {
        operation->cancel();
        return;
    }
    // The switch still shows a run whose end it has not heard yet: the press meant its cancel button,
    // and nothing is left to cancel. It never turns into the opposite request.
    if (sender && (sender->isProcessing() || sender->isWaiting()))
        return;
    if (item->isHidden()) {
        // The completion holds neither the item nor the controller alive; each is checked again
        // once back on the main thread.
        const std::weak_ptr<VQItem> weak = item;
        const QPointer<VQMenuAppController> self = this;
        // The completion runs on a worker of the hide manager: the reveal happens on the main thread.
        m_services.unhideItem(item, sender, [self, weak] {
            // Checked on the worker first, so nothing is posted for a controller already gone.
            if (!self)
                return;
            platform::runOnMainQueueAsync(self.data(), [self, weak] {
                const VQItem::Ptr unhidden = weak.lock();
                // An unhide that ends after a lock shows nothing: the file manager would put the item
                // on screen in front of the locked application.
                if (self && unhidden && !self->m_services.application->isLocked() &&
                    self->m_services.preferences->shouldAutoRevealFromMenuApp() && !unhidden->isHidden()) {
                    // The panel closes before the file manager shows the item.
                    self->closeWindowAndRemoveHighlight();
                    self->m_services.revealPaths({unhidden->originPath()});
                }
            });
        });
        trackHelperEvent(QStringLiteral("Unhide Selected"), QStringLiteral("Helper"));
    } else {
        // A hide needs no completion; the row's switch is the sender either way.
        m_services.hideItem(item, sender, {});
        trackHelperEvent(QStringLiteral("Hide Selected"), QStringLiteral("Helper"));
    }
}

// --- drops on the panel ---

bool VQMenuAppController::validateDraggedItems(const QStringList &paths)
{
    // Any non-empty list is accepted; the paths themselves are not examined.
    return !paths.isEmpty();
}

void VQMenuAppController::processDroppedItems(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    trackHelperEvent(QStringLiteral("Add Item"), QStringLiteral("Drag to Menu"));
    // The application's window comes forward (the gate while locked): the panel gives way.
    closeWindowAndRemoveHighlight();
    // While locked, the application keeps the paths and hides them after the next unlock.
    m_services.application->hideFilesAfterUnlock(paths);
}

// --- the commands ---

void VQMenuAppController::trackHelperEvent(const QString &action, const QString &label)
{
    // Each event first marks the Helper screen as viewed.
    m_services.trackViewIfNeeded(QStringLiteral("Helper"));
    m_services.trackEvent({{kQXAnalyticsEventCategoryKey, QStringLiteral("Workflow")},
                           {kQXAnalyticsEventActionKey, action},
                           {kQXAnalyticsEventLabelKey, label},
                           {kQXAnalyticsEventValueKey, 1}});
}

void VQMenuAppController::showVelmoAction(bool fromButton)
{
    // The search text is read before the panel closes; only the Show All button passes it on, and
    // only when it is not empty.
    const QString term = m_view->searchField()->text();
    closeWindowAndRemoveHighlight();
    if (fromButton && !term.isEmpty())
        m_services.application->showVelmoWindowWithSearchTerm(term);
    else
        m_services.application->showVelmoWindow();
    trackHelperEvent(QStringLiteral("Helper"),
                     fromButton ? QStringLiteral("Show All in Velmo") : QStringLiteral("Show Velmo"));
}

void VQMenuAppController::showSecureNotes()
{
    closeWindowAndRemoveHighlight();
    m_services.application->selectSecureNotesVault();
    trackHelperEvent(QStringLiteral("Helper"), QStringLiteral("Show Secure Notes"));
}

void VQMenuAppController::hideAllFromMenuAction()
{
    // Hiding works while locked too; only unhiding needs the password.
    m_services.application->hideAll();
    trackHelperEvent(QStringLiteral("Hide All Files"), QStringLiteral("Helper"));
}

void VQMenuAppController::unhideAllFromMenuAction()
{
    // Unhiding gives files back: never without the password.
    if (m_services.application->isLocked())
        return;
    m_services.application->unhideAll();
}

void VQMenuAppController::lockFromMenuAction()
{
    // When already locked, nothing happens and nothing is tracked.
    if (m_services.application->isLocked())
        return;
    m_services.application->lock();
    trackHelperEvent(QStringLiteral("Lock Velmo"), QStringLiteral("Helper"));
}

void VQMenuAppController::hideAndLockAction()
{
    // Everything is hidden even when already locked; the lock is requested only if it is still
    // open.
    m_services.application->hideAll();
    if (!m_services.application->isLocked())
        m_services.application->lock();
    trackHelperEvent(QStringLiteral("Helper"), QStringLiteral("Hide All Files and Lock"));
}

void VQMenuAppController::lockAction()
{
    // The alternate state (Alt held) hides everything before locking.
    if (m_view->lockAppButton()->alternateState())
        m_services.application->hideAll();
    if (!m_services.application->isLocked())
        m_services.application->lock();
    trackHelperEvent(QStringLiteral("Lock Velmo"), QStringLiteral("Helper"));
}

void VQMenuAppController::showPreferences()
{
    // While locked the panel stays open and nothing is tracked.
    if (m_services.application->isLocked())
        return;
    closeWindowAndRemoveHighlight();
    m_services.application->showPreferences();
    trackHelperEvent(QStringLiteral("Helper"), QStringLiteral("Preferences"));
}

void VQMenuAppController::quitAction()
{
    // The panel closes before the application is asked to quit.
    closeWindowAndRemoveHighlight();
    m_services.application->quitFromMenuApp();
}
