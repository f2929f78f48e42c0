#include "widgets/views/QXUndroppableImageView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// What lies under the image view and takes dropped files.
class DropTarget : public QWidget
{
public:
    DropTarget() { setAcceptDrops(true); }
    int entered = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        ++entered;
        event->acceptProposedAction();
    }
};

} // namespace

// Files dragged over the view are not taken by it: they go to what lies under it.
TEST(QXUndroppableImageViewTest, RefusesDrops)
{
    DropTarget target;
    auto *view = new QXUndroppableImageView(&target);
    QPixmap image(16, 16);
    image.fill(Qt::red);
    view->setPixmap(image);
    target.resize(60, 60);
    view->setGeometry(10, 10, 40, 40);
    EXPECT_FALSE(view->acceptDrops());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png"))});
    data.setImageData(QImage(8, 8, QImage::Format_RGB32));
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    EXPECT_EQ(target.entered, 1) << "the drag goes to what lies under the view";

    // Even with drops turned on, a drag that reaches it is refused, so no drop follows.
    QXUndroppableImageView alone;
    alone.setAcceptDrops(true);
    alone.resize(40, 40);
    QDragEnterEvent again(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    again.accept();
    QApplication::sendEvent(&alone, &again);
    EXPECT_FALSE(again.isAccepted());
}
