#pragma once

// The tray assistant: the status item in the desktop's tray and the panel it opens. Locked, the panel
// holds a password field that unlocks, with the gate's rule for wrong passwords (the rejected text
// selected; the hint after the 3rd, the keychain note or the hint after the 6th, and so on); unlocked,
// the five items used last (or the first five search hits) with their hide/unhide switches, the search,
// Show All, Lock and the gear menu of commands. A right click on the icon opens the action menu. Files
// dropped on the panel are hidden, after the next unlock when locked (a tray icon takes no drops on
// Linux).
//
// Each opening of the panel or of the action menu is announced once by menuAppDidActivate() and its
// closing once by menuAppDidDeactivate(), however many close triggers arrive: the application connects
// them to the lock manager's appBecomeKey()/appResignKey(), which drive the auto-lock. The application
// also calls storageDidUnlock()/storageDidLock() at every change of the lock state.
//
// The application makes one on first use and keeps it. Main thread only; the hide manager's
// completions (worker threads) come back to the main thread here.

#include "menubar/ItemsMirror.h"
#include "menubar/VQMenuStatusBarDropDelegate.h"
#include "platform/timers/Timer.h"
#include "shared/search/SearchMatcher.h"
#include "vault/VQItem.h"
#include "widgets/fields/WrongPasswordAttempts.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class GatePopover;
class MenuAppView;
class QLabel;
class QMenu;
class QVariantAnimation;
class QWidget;
class VQMenuAppApplication;
class VQMenuAppRowView;
class VQMenuAppWindow;
class VQMenuStatusItem;
namespace vault {
class ItemThumbnails;
}
class VQPreferences;
namespace menubar {
class PanelDismissal;
}
namespace platform {
class ObservableObject;
class TrayHostWatcher;
} // namespace platform

class VQMenuAppController : public QObject, public VQMenuStatusBarDropDelegate
{
    Q_OBJECT

public:
    using HideCall =
        std::function<void(const VQItem::Ptr &item, QObject *sender, std::function<void()> completion)>;

    struct Services
    {
        // Required: what the panel asks of the application.
        VQMenuAppApplication *application = nullptr;
        // The hint, the keychain backup and the reveal after an unhide; the shared preferences when empty.
        VQPreferences *preferences = nullptr;
        // The items of the loaded vaults and who announces their changes ("items"); the shared vault
        // manager's when both are left empty.
        std::function<QList<VQItem::Ptr>()> items;
        platform::ObservableObject *itemsAnnouncer = nullptr;
        // The row switches' hides and unhides (the completion on a worker thread); the shared hide
        // manager's when empty.
        HideCall hideItem;
        HideCall unhideItem;
        // Analytics; the shared tracker's when empty.
        std::function<void(const QString &screen)> trackViewIfNeeded;
        std::function<void(const QVariantMap &parameters)> trackEvent;
        // Shows files in the file manager; platform::FileReveal when empty.
        std::function<void(const QStringList &paths)> revealPaths;
        // The icon in the tray; TrayStatusItem when empty.
        std::function<std::unique_ptr<VQMenuStatusItem>()> makeStatusItem;
        // Where the pointer is (the panel's place when the tray does not tell the icon's); QCursor::pos
        // when empty.
        std::function<QPoint()> cursorPosition;
        // Whether a tray host is on the desktop, and when one comes; the session's (owned by the
        // controller) when empty.
        platform::TrayHostWatcher *trayHost = nullptr;
        // Whether a mouse button is held anywhere (the panel waits for its release before it closes
        // after losing the focus); platform::isPointerButtonDown when empty.
        std::function<bool()> isPointerButtonDown;
        // The panel's checks while it waits to close; the event loop's when empty.
        platform::TimerFactory timers;
        // The rows' item pictures; the type icons only when null.
        vault::ItemThumbnails *thumbnails = nullptr;
    };

    static constexpr double kLockedHeight = 44.0;
    static constexpr double kUnlockedHeight = 263.0;
    // The panel's resize when the lock state changes while it is shown.
    static constexpr int kResizeDurationMs = 200;

    explicit VQMenuAppController(Services services, QObject *parent = nullptr);
    ~VQMenuAppController() override;

    // Whether the desktop has a tray to put the icon in now. The icon is shown when a tray comes,
    // and again whenever a tray host (re)starts.
    bool isTrayAvailable() const;
    platform::TrayHostWatcher *trayHost() const { return m_services.trayHost; }

    // --- the status item ---
    void addMenuAppToStatusBar();
    void removeMenuAppFromStatusBar();
    bool isInStatusBar() const { return m_statusItem != nullptr; }
    VQMenuStatusItem *statusBarItem() const { return m_statusItem.get(); }

    // --- the panel ---
    // The left click: opens the panel, or closes it when it is open.
    void showMenu();
    // The right click: the action menu (closing the panel first).
    void showActionMenu();
    void closeWindowAndRemoveHighlight();
    // Escape: empties the active field, or closes the panel when it is empty.
    void cancelOperation();
    // The panel's frame for a lock state, on the screen of the icon or the pointer.
    QRect frameForWindowLocked(bool locked);
    bool isPanelOpen() const { return m_panelOpen; }

    // --- the lock ---
    bool vaultIsLocked() const { return m_vaultIsLocked; }
    void storageDidUnlock();
    void storageDidLock();
    // The password field's Return and the Unlock button.
    void unlockVault();
    quint64 numberOfWrongAttempts() const { return m_wrongAttempts.count(); }
    bool isHintPresented() const { return m_hintPresented; }
    void showHint();
    void showKeychainPopover();

    // --- items and search ---
    const QList<VQItem::Ptr> &allItems() const { return m_allItems.items(); }
    const QList<VQItem::Ptr> &recentItems() const { return m_recentItems; }
    // The rows for the filter (nil: the most recently used); also shows the placeholders and titles
    // Show All.
    QList<VQItem::Ptr> recentItemsWithFilter(const shared::SearchMatcher *filter);
    // The search field's text changed.
    void changeFilterPredicate(const QString &text);
    bool isFilterActive() const { return m_filter.has_value(); }
    // A row's switch: cancels a busy operation, else unhides or hides the row's item. Nothing while
    // locked or for a row that is not shown.
    void switcherAction(int row);

    // --- the commands ---
    // `fromButton`: the Show All button (which passes the search on), else the menu item.
    void showVelmoAction(bool fromButton);
    void showSecureNotes();
    void hideAllFromMenuAction();
    void unhideAllFromMenuAction();
    void lockFromMenuAction();
    void hideAndLockAction();
    // The Lock button: hides everything first while Alt is held.
    void lockAction();
    void showPreferences();
    void quitAction();
    // Enables the menus' items for the lock state: Unhide All, Lock and Preferences need the unlock.
    void validateMenu(QMenu *menu);

    // --- drops on the panel ---
    bool validateDraggedItems(const QStringList &paths) override;
    void processDroppedItems(const QStringList &paths) override;

    // The parts (for the application and the tests).
    VQMenuAppWindow *window() const { return m_window; }
    MenuAppView *view() const { return m_view; }
    QMenu *appMenu() const { return m_appMenu; }
    QMenu *gearMenu() const { return m_gearMenu; }
    QMenu *hostMenu() const { return m_hostMenu; }
    GatePopover *hintPopover() const { return m_hintPopover; }
    GatePopover *keychainPopover() const { return m_keychainPopover; }
    bool isShaking() const;
    // Ends the panel's fade and resize at once (tests).
    void finishAnimations();

Q_SIGNALS:
    void menuAppDidActivate();
    void menuAppDidDeactivate();

private:
    void makeWindow();
    QMenu *makeCommandsMenu(QWidget *parent);
    void setupContent();
    void stopObservingItems();
    void itemsDidChange();
    void itemsDidChangeAtIndexes(int kind, const QList<qsizetype> &indexes);
    void reloadRecentItems();
    void setPanelHeight(bool locked, bool animated);
    void focusActiveField();
    void shakePasswordWindow();
    void menuDidClose();
    void setHighlighted(bool highlighted);
    void trackHelperEvent(const QString &action, const QString &label);

    void trayHostAppeared();

    Services m_services;
    std::unique_ptr<platform::TrayHostWatcher> m_ownedTrayHost;
    std::unique_ptr<VQMenuStatusItem> m_statusItem;
    menubar::PanelDismissal *m_dismissal = nullptr;
    VQMenuAppWindow *m_window = nullptr; // owned
    MenuAppView *m_view = nullptr;
    QMenu *m_appMenu = nullptr;
    QMenu *m_gearMenu = nullptr;
    // The action menu as a tray that draws it itself shows it (owned).
    QMenu *m_hostMenu = nullptr;
    GatePopover *m_hintPopover = nullptr;
    QLabel *m_hintTextField = nullptr;
    GatePopover *m_keychainPopover = nullptr;
    QVariantAnimation *m_shake = nullptr;
    QVariantAnimation *m_resize = nullptr;
    QList<QMetaObject::Connection> m_itemsConnections;
    menubar::ItemsMirror m_allItems;
    QList<VQItem::Ptr> m_recentItems;
    std::optional<shared::SearchMatcher> m_filter;
    // Where the panel was opened from: the icon's place, else the pointer's.
    QRect m_anchorIcon;
    QPoint m_anchorPointer;
    widgets::WrongPasswordAttempts m_wrongAttempts;
    bool m_vaultIsLocked = true;
    bool m_hintPresented = false;
    bool m_panelOpen = false;
    bool m_menuOpen = false;
};
