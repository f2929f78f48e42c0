#include "shell/help/HelpBrowser.h"

#include "platform/Log.h"
#include "platform/fs/SmallFileRead.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace shell {

HelpBrowser::HelpBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    // The text stands clear of the window's edges (the margin is the document's: every page keeps it).
    document()->setDocumentMargin(kTextMargin);
}

void HelpBrowser::setHelpFolder(const QString &folder)
{
    m_folder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
}

QString HelpBrowser::fileInFolder(const QUrl &name) const
{
    if (m_folder.isEmpty())
        return {};
    QUrl url = name;
    if (url.isRelative()) {
        // Against the page being shown; while the first page loads, against the help folder.
        const QUrl base = source().isValid() ? source() : QUrl::fromLocalFile(m_folder + QLatin1Char('/'));
        url = base.resolved(url);
    }
    // A name without a scheme is a path.
    if (url.scheme().isEmpty())
        url.setScheme(QStringLiteral("file"));
    if (!url.isLocalFile())
        return {};
    // Links resolved: what a link inside the folder points to is where it really is.
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (file.isEmpty() || !file.startsWith(m_folder + QLatin1Char('/')))
        return {};
    return file;
}

QVariant HelpBrowser::loadResource(int type, const QUrl &name)
{
    (void)type;
    // A refusal is an empty resource, never none: for none the document would read the file itself.
    const QString file = fileInFolder(name);
    if (file.isEmpty()) {
        VLOG_INFO(
            QStringLiteral("Help: %1 is outside the help and is not shown").arg(name.toDisplayString()));
        return QByteArray();
    }
    // The path has no link left: one that appears in its place now is refused.
    return platform::readSmallRegularFile(file, kMaxFileBytes).value_or(QByteArray());
}

} // namespace shell
