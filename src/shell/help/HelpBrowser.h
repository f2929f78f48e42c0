#pragma once

// The browser of Velmo Help: it reads pages, images and style sheets only from the help's own folder,
// only regular files there, each of a bounded size, so that no file put in the help's way (a link to a
// device or a pipe, a huge file) can stall the program. Whatever else a page names stays out. Main
// thread only.

#include <QTextBrowser>

namespace shell {

class HelpBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    // The largest file of the help that is read.
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
    // Around the text, in points.
    static constexpr qreal kTextMargin = 18;

    explicit HelpBrowser(QWidget *parent = nullptr);

    // The folder whose files may be shown; none (nothing is read) until it is set.
    void setHelpFolder(const QString &folder);
    QString helpFolder() const { return m_folder; }

    QVariant loadResource(int type, const QUrl &name) override;

private:
    // The file `name` stands for, when it is inside the help folder; empty otherwise.
    QString fileInFolder(const QUrl &name) const;

    QString m_folder;
};

} // namespace shell
