/*
 * Fills a new menu bar with menus whose items are the shared actions of ApplicationCommands, so
 * the QAction in a menu is the same one that answers its key. Each finished menu is passed to
 * validateBeforeShowing(), so its items are checked before it opens. The Debug menu is added only
 * when the options ask for it.
 */
#include "shell/menus/MenuBarBuilder.h"

#include "shared/Localization.h"
#include "shell/menus/ApplicationCommands.h"

#include <QMenu>
#include <QMenuBar>
#include <initializer_list>

namespace shell {

namespace {

// A separator in a list of commands.
constexpr auto kSeparator = static_cast<AppCommand>(-1);

// Adds one titled menu with `items` in their given order, and each kSeparator becomes a separator
// line. The ampersand in a title marks Qt's mnemonic letter.
QMenu *addMenu(QMenuBar *bar, ApplicationCommands &commands, const char *title, const char *objectName,
               std::initializer_list<AppCommand> items)
{
    QMenu *menu = bar->addMenu(shared::localizedString(title));
    menu->setObjectName(QString::fromLatin1(objectName));
    for (const AppCommand command : items) {
        if (command == kSeparator)
            menu->addSeparator();
        else
            menu->addAction(commands.action(command));
    }
    commands.validateBeforeShowing(menu);
    return menu;
}

} // namespace

QMenuBar *MenuBarBuilder::build(ApplicationCommands &commands, const MenuBarOptions &options, QWidget *parent)
{
    auto *bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("applicationMenuBar"));
    // Separators divide the application menu into groups, so Migrate, which validation may hide,
    // sits in a group of its own.
    addMenu(bar, commands, "&Velmo", "applicationMenu",
            {AppCommand::About, AppCommand::Terms, kSeparator, AppCommand::Preferences,
             AppCommand::ChangePassword, kSeparator, AppCommand::Migrate, kSeparator, AppCommand::HideAll,
             AppCommand::UnhideAll, kSeparator, AppCommand::Lock, AppCommand::CloseWindow, AppCommand::Quit});
    addMenu(bar, commands, "V&iew", "viewMenu", {AppCommand::ShowCounter, AppCommand::ShowIndicator});
    addMenu(bar, commands, "&Help", "helpMenu",
            {AppCommand::UserGuide, AppCommand::Faqs, AppCommand::ContactSupport, AppCommand::SuggestFeature,
             kSeparator, AppCommand::Tutorial});
    // Without this option the bar has three menus.
    if (options.debugMenu)
        addMenu(bar, commands, "Debug", "debugMenu", {AppCommand::DebugAnalytics});
    return bar;
}

} // namespace shell
