/*
 * Holds the static table of every application command with its English title, key sequence and
 * flags, in menu order, plus lookups into it. In the rows, the fields after the shortcut are
 * checkable and then everyWindow; here, exactly the commands that have keys are marked
 * everyWindow. appCommandInfo() searches the table linearly, and helpLinkAction() maps the three
 * web Help commands to their link actions.
 */
#include "shell/menus/AppCommand.h"

#include <QtGlobal>

namespace shell {

const QList<AppCommandInfo> &appCommandTable()
{
    // Control stands where other desktops use Command; Qt's standard keys where it has them.
    static const QList<AppCommandInfo> table = {
        {AppCommand::About, "About Velmo", {}},
        {AppCommand::Terms, "Terms of Service", {}},
        {AppCommand::Preferences, "Preferences…", QKeySequence(Qt::CTRL | Qt::Key_Comma), false, true},
        {AppCommand::ChangePassword, "Change Password…", {}},
        {AppCommand::Migrate, "Migrate Files from %@", {}},
        {AppCommand::HideAll, "Hide All", {}},
        {AppCommand::UnhideAll, "Unhide All", {}},
        {AppCommand::Lock, "Lock", QKeySequence(Qt::CTRL | Qt::Key_L), false, true},
        {AppCommand::CloseWindow, "Close Window", QKeySequence(Qt::CTRL | Qt::Key_W), false, true},
        {AppCommand::Quit, "Quit Velmo", QKeySequence(Qt::CTRL | Qt::Key_Q), false, true},
        {AppCommand::ShowCounter, "Show Counter", {}, true},
        {AppCommand::ShowIndicator, "Show Indicator", {}, true},
        {AppCommand::UserGuide, "Velmo Help", QKeySequence(QKeySequence::HelpContents), false, true},
        {AppCommand::Faqs, "FAQs", {}},
        {AppCommand::ContactSupport, "Contact Support", {}},
        {AppCommand::SuggestFeature, "Suggest a Feature", {}},
        {AppCommand::Tutorial, "Show Tutorial", {}},
        {AppCommand::DebugAnalytics, "Debug Analytics", {}},
    };
    return table;
}

const AppCommandInfo &appCommandInfo(AppCommand command)
{
    for (const AppCommandInfo &info : appCommandTable()) {
        if (info.command == command)
            return info;
    }
    // Every AppCommand value has a row, so the loop above returns first; the return below only
    // gives the function a value on every path.
    Q_UNREACHABLE();
    return appCommandTable().constFirst();
}

const char *helpLinkAction(AppCommand command)
{
    // Commands without a web page, including UserGuide, get an empty string, which is how callers
    // tell them apart.
    switch (command) {
    case AppCommand::Faqs:
        return "velmo2faqs";
    case AppCommand::ContactSupport:
        return "velmo2support";
    case AppCommand::SuggestFeature:
        return "velmo2feature";
    default:
        return "";
    }
}

} // namespace shell
