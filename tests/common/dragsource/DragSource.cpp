// A drag source for the end-to-end tests, as a file manager is one: a window titled "Velmo Drag Source"
// that starts a drag of the files named on its command line when the left button is pressed in it.
// It writes "action copy" (or "action none") to its standard output whenever the window under the
// drag answers whether it takes the files, and "finished <action>" when the drag ends, so that a test
// releases the button only once the target has accepted. It also stands for a program the user types
// in: "typed <the text so far>" at each key that reaches it.

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

const char *actionName(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return "copy";
    case Qt::MoveAction:
        return "move";
    case Qt::LinkAction:
        return "link";
    default:
        return "none";
    }
}

class DragSourceWindow : public QWidget
{
public:
    explicit DragSourceWindow(QList<QUrl> urls)
        : m_urls(std::move(urls))
    {
        setWindowTitle(QStringLiteral("Velmo Drag Source"));
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        m_typed += event->key() == Qt::Key_Return ? QStringLiteral("<Return>") : event->text();
        std::printf("typed %s\n", m_typed.toUtf8().constData());
        std::fflush(stdout);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *data = new QMimeData;
        data->setUrls(m_urls);
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            std::printf("action %s\n", actionName(action));
            std::fflush(stdout);
        });
        std::printf("started\n");
        std::fflush(stdout);
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        std::printf("finished %s\n", actionName(result));
        std::fflush(stdout);
    }

private:
    QList<QUrl> m_urls;
    QString m_typed;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QList<QUrl> urls;
    for (const QString &path : QApplication::arguments().mid(1))
        urls.append(QUrl::fromLocalFile(path));
    DragSourceWindow window(urls);
    window.setGeometry(40, 300, 240, 240);
    window.show();
    return application.exec();
}
