// The application controller's global hot keys: Hide All and Lock, grabbed at launch for the whole run.

#include "platform/hotkeys/HotKeyGrabber.h"
#include "shell/app/VQAppDelegate.h"
#include "shell/hotkeys/VQGlobalShortcutController.h"

void VQAppDelegate::setUpGlobalShortcuts()
{
    VQGlobalShortcutController::Services shortcuts;
    shortcuts.settings = &settings();
    if (m_services.makeHotKeyGrabber)
        shortcuts.grabber = m_services.makeHotKeyGrabber();
    shortcuts.hideAll = [this] { gotHideGlobalShortcut(); };
    shortcuts.lock = [this] { gotLockGlobalShortcut(); };
    shortcuts.trackEvent = m_services.trackEvent;
    m_shortcutController = std::make_unique<VQGlobalShortcutController>(std::move(shortcuts));
    m_shortcutController->registerGlobalHotKeys();
}
