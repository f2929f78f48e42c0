#pragma once

// Velmo Help: the help page shipped with the program, shown in a window of its own, so that the Help
// command (F1) answers without a browser or a network. The page is a file: in a build tree beside the
// program ("help/index.html"), or once installed in the data folder ("share/velmo/help/index.html" next
// to "bin"); nothing of the desktop's data folders is shown. Only files inside the page's own folder are
// read (HelpBrowser). Links inside the help stay in the window; links to the web open in the browser.
// Without the page the window says where it looked. Escape closes the window.
//
// Main thread only.

#include "shell/help/HelpBrowser.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QWidget;

namespace shell {

class HelpWindowController : public QObject
{
    Q_OBJECT

public:
    // Where the page is looked for, first found wins; standardPagePaths() when empty.
    explicit HelpWindowController(QStringList pagePaths = {}, QObject *parent = nullptr);
    ~HelpWindowController() override;

    // The places of the page for the running program, in the order they are tried.
    static QStringList standardPagePaths();
    // The first of `candidates` that is a readable file; empty when none is.
    static QString findPage(const QStringList &candidates);

    // The window, made on first use.
    QWidget *window();
    HelpBrowser *browser() const { return m_browser; }
    // The page shown (empty when none was found).
    QString pagePath() const { return m_pagePath; }

    // Shows the window at the front with the page (looked for again while it was missing: an installation
    // may have brought it since).
    void showWindow();

private:
    void makeWindow();
    void loadPage();

    QStringList m_pagePaths;
    std::unique_ptr<QWidget> m_window;
    HelpBrowser *m_browser = nullptr;
    QString m_pagePath;
};

} // namespace shell
