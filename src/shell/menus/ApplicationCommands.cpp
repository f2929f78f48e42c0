#include "shell/menus/ApplicationCommands.h"

#include "platform/Log.h"
#include "shared/Localization.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>

namespace shell {

ApplicationCommands::ApplicationCommands(std::function<MenuState()> state,
                                         std::function<void(AppCommand)> perform, QObject *parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_perform(std::move(perform))
{
    auto *counterView = new QActionGroup(this);
    for (const AppCommandInfo &info : appCommandTable()) {
        auto *action = new QAction(shared::localizedString(info.title), this);
        action->setObjectName(QString::fromLatin1(info.title));
        if (!info.shortcut.isEmpty()) {
            action->setShortcut(info.shortcut);
            // Each window the action is added to answers its key while it is the active window.
            action->setShortcutContext(Qt::WindowShortcut);
        }
        if (info.checkable) {
            action->setCheckable(true);
            counterView->addAction(action);
        }
        const AppCommand command = info.command;
        // The action's own check mark follows the setting, never the click: the validation sets it.
        connect(action, &QAction::triggered, this, [this, command] { trigger(command); });
        m_actions.insert(command, action);
    }
    m_actions.value(AppCommand::Quit)->setMenuRole(QAction::QuitRole);
    m_actions.value(AppCommand::Preferences)->setMenuRole(QAction::PreferencesRole);
    m_actions.value(AppCommand::About)->setMenuRole(QAction::AboutRole);
    // Until a menu opens, every key reaches its command, which validates itself.
    enableForKeys();
}

ApplicationCommands::~ApplicationCommands() = default;

void ApplicationCommands::apply(AppCommand command, const MenuItemState &item)
{
    QAction *action = m_actions.value(command);
    action->setEnabled(item.enabled);
    action->setVisible(item.visible);
    if (item.checked)
        action->setChecked(*item.checked);
    action->setText(item.title.isEmpty() ? shared::localizedString(appCommandInfo(command).title)
                                         : item.title);
}

void ApplicationCommands::validate()
{
    const MenuState state = m_state();
    for (const AppCommandInfo &info : appCommandTable())
        apply(info.command, validateMenuItem(info.command, state));
}

void ApplicationCommands::validateBeforeShowing(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, &ApplicationCommands::validate);
    connect(menu, &QMenu::aboutToHide, this, &ApplicationCommands::enableForKeys);
}

void ApplicationCommands::enableForKeys()
{
    // A disabled action never sees its key; the state of the moment is judged when the key fires.
    for (QAction *action : std::as_const(m_actions))
        action->setEnabled(true);
}

void ApplicationCommands::attachTo(QWidget *window)
{
    for (const AppCommandInfo &info : appCommandTable()) {
        if (info.everyWindow)
            window->addAction(m_actions.value(info.command));
    }
}

bool ApplicationCommands::trigger(AppCommand command)
{
    const MenuItemState item = validateMenuItem(command, m_state());
    if (!item.enabled || !item.visible) {
        VLOG_INFO(QStringLiteral("Commands: \"%1\" is not available now")
                      .arg(QString::fromLatin1(appCommandInfo(command).title)));
        updateCheckMarks();
        return false;
    }
    m_perform(command);
    updateCheckMarks();
    return true;
}

void ApplicationCommands::updateCheckMarks()
{
    // A click checks the clicked item at once; the marks show the setting, whatever the command did.
    const MenuState state = m_state();
    for (const AppCommandInfo &info : appCommandTable()) {
        if (info.checkable)
            m_actions.value(info.command)->setChecked(validateMenuItem(info.command, state).checked.value());
    }
}

} // namespace shell
