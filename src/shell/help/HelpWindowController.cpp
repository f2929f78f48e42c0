/*
 * Finds the help page among a list of candidate paths, builds a window holding a HelpBrowser on
 * first use, and shows either the page or, when no candidate is a readable file, an HTML list of
 * the places searched. showWindow() calls loadPage(), which calls window() first, so m_browser
 * exists before the search. The page's folder becomes the browser's help folder before
 * setSource(), so the page and everything it links to are read through the folder check.
 */
#include "shell/help/HelpWindowController.h"

#include "platform/Log.h"
#include "shared/Localization.h"
#include "shell/help/HelpBrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace shell {

namespace {

// Relative to the program's folder: cleanPath() folds the "..", so a program in <prefix>/bin
// yields <prefix>/share/velmo/help/index.html.
const QString kInstalledPage = QStringLiteral("../share/velmo/help/index.html");

} // namespace

// An empty list falls back to standardPagePaths(); a given list is moved in as it is, with its
// order and any duplicates kept.
HelpWindowController::HelpWindowController(QStringList pagePaths, QObject *parent)
    : QObject(parent)
    , m_pagePaths(pagePaths.isEmpty() ? standardPagePaths() : std::move(pagePaths))
{}

HelpWindowController::~HelpWindowController() = default;

QStringList HelpWindowController::standardPagePaths()
{
    // Only the page shipped with this program: never one found in a data folder that others can write
    // to (the user's own included).
    const QDir programFolder(QCoreApplication::applicationDirPath());
    return {
        // A build tree: copied beside the program.
        programFolder.filePath(QStringLiteral("help/index.html")),
        // An installation: <prefix>/bin/velmo and <prefix>/share/velmo/help.
        QDir::cleanPath(programFolder.filePath(kInstalledPage)),
    };
}

QString HelpWindowController::findPage(const QStringList &candidates)
{
    // Tries the candidates in order and returns the first regular, readable file as an absolute
    // path; folders and unreadable files are skipped, and an empty list gives an empty string.
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isReadable())
            return info.absoluteFilePath();
    }
    return QString();
}

QWidget *HelpWindowController::window()
{
    if (!m_window)
        makeWindow();
    return m_window.get();
}

void HelpWindowController::makeWindow()
{
    // The window is owned by m_window; the browser and the layout are its children and go with it.
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("helpWindow"));
    m_window->setWindowTitle(shared::localizedString("Velmo Help"));
    m_browser = new HelpBrowser(m_window.get());
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    // Pages of the help open here; an address on the web goes to the browser.
    m_browser->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    m_window->resize(560, 480);
    // Escape hides the window without deleting it, so a later showWindow() brings back the same
    // window and page.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), m_window.get());
    connect(close, &QShortcut::activated, m_window.get(), &QWidget::close);
}

void HelpWindowController::loadPage()
{
    // Makes the window first, so m_browser is set before it is used below.
    window();
    m_pagePath = findPage(m_pagePaths);
    if (!m_pagePath.isEmpty()) {
        // The folder must be set before setSource(): until it is, the browser reads nothing, not
        // even the page itself.
        m_browser->setHelpFolder(QFileInfo(m_pagePath).absolutePath());
        m_browser->setSource(QUrl::fromLocalFile(m_pagePath));
        return;
    }
    VLOG_WARN(QStringLiteral("Help: no help page in %1").arg(m_pagePaths.join(QStringLiteral(", "))));
    QString places;
    // Each path is escaped, so a folder name holding < or & shows as text rather than markup.
    for (const QString &path : std::as_const(m_pagePaths))
        places += QStringLiteral("<li>%1</li>").arg(QDir::toNativeSeparators(path).toHtmlEscaped());
    m_browser->setHtml(
        QStringLiteral("<h2>%1</h2><p>%2</p><ul>%3</ul>")
            .arg(shared::localizedString("The help page is missing.").toHtmlEscaped(),
                 shared::localizedString("Velmo looked for it in these places:").toHtmlEscaped(), places));
}

void HelpWindowController::showWindow()
{
    // A found page loads once; while none was found, each call searches again.
    if (!m_browser || m_pagePath.isEmpty())
        loadPage();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_browser->setFocus();
}

} // namespace shell
