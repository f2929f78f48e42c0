/*
 * Builds one row of the panel's list: the item's icon, its file name elided at the right, its
 * folder elided in the middle in a smaller font, and a switch bound to the item. The icon is asked
 * of the thumbnails service at its size in device pixels, and drawn again whenever the service
 * reports a thumbnail for this item's object id. The destructor cancels that request. Hover is
 * kept in m_hovered by the show, enter and leave events; setHovered recolours both labels, tells
 * the switch and repaints the highlight.
 */
#include "menubar/panel/VQMenuAppRowView.h"

#include "platform/Paths.h"
#include "vault/thumbnails/ItemThumbnails.h"
#include "widgets/switch/SwitchItemBinding.h"
#include "widgets/switch/VQSwitchButton.h"
#include "widgets/views/ElidedLabel.h"

#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

VQMenuAppRowView::VQMenuAppRowView(VQItem::Ptr item, vault::ItemThumbnails *thumbnails, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_thumbnails(thumbnails)
    , m_icon(new QLabel(this))
{
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_Hover);
    // One path gives the title (its last component), the folder line (its parent with "~") and the
    // tool tip.
    const QString path = m_item->originPath();
    auto *title = new widgets::ElidedLabel(this);
    title->setText(platform::paths::lastComponent(path));
    title->setElideMode(Qt::ElideRight);
    m_title = title;
    auto *folder = new widgets::ElidedLabel(this);
    folder->setText(platform::paths::abbreviatingWithTilde(platform::paths::parent(path)));
    folder->setElideMode(Qt::ElideMiddle);
    QFont small = folder->font();
    // Four-fifths of the title's size: a 13-point font gives 10.4 points.
    small.setPointSizeF(small.pointSizeF() * 0.8);
    folder->setFont(small);
    m_folder = folder;
    // The texts are data: never read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_folder->setTextFormat(Qt::PlainText);
    // The tool tip is read as rich text, so the path is escaped: a name holding "<" or "&" shows
    // as it is.
    setToolTip(QStringLiteral("<p>%1</p>").arg(platform::paths::abbreviatingWithTilde(path).toHtmlEscaped()));

    m_switch = new VQSwitchButton(this);
    m_switch->setupLayer();
    new widgets::SwitchItemBinding(m_switch, m_item.get());
    // The click is passed on with the row, so the receiver knows which item's switch it was.
    connect(m_switch, &VQSwitchButton::clicked, this, [this] { Q_EMIT switchClicked(this); });

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    texts->addWidget(m_title);
    texts->addWidget(m_folder);
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_icon->setAlignment(Qt::AlignCenter);
    // A click or hover on the icon reaches the row itself.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Shown at once, so the row has an icon before any thumbnail comes.
    showIcon();
    if (m_thumbnails) {
        connect(m_thumbnails, &vault::ItemThumbnails::thumbnailReady, this,
                [this](const store::ObjectId &id) {
                    // The service signals for every item; only this item's id redraws the icon.
                    if (m_item->managedObjectID() == id)
                        showIcon();
                });
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(8);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
}

VQMenuAppRowView::~VQMenuAppRowView()
{
    // m_thumbnails is a QPointer, so a service that is already gone is skipped. The cancel uses
    // the same size as the request.
    if (m_thumbnails)
        m_thumbnails->cancel(*m_item, iconPixelSize());
}

QSize VQMenuAppRowView::iconPixelSize() const
{
    // At a device pixel ratio of 2 the 20-point icon is asked for at 40 by 40 pixels.
    return QSize(kIconSize, kIconSize) * devicePixelRatioF();
}

void VQMenuAppRowView::showIcon()
{
    QPixmap pixmap =
        QPixmap::fromImage(vault::ItemThumbnails::picture(m_thumbnails.data(), *m_item, iconPixelSize()));
    // With the ratio set, the 40-pixel image fills 20 points instead of 40.
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    m_icon->setPixmap(pixmap);
}

void VQMenuAppRowView::setHovered(bool hovered)
{
    // Repeated enter or show events change nothing and cause no repaint.
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // Light grey text on the Highlight fill while hovered; otherwise the palette's text colour.
    const QColor text = hovered ? QColor::fromRgbF(0.8f, 0.8f, 0.8f) : palette().color(QPalette::WindowText);
    for (QLabel *label : {m_title, m_folder}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, text);
        label->setPalette(p);
    }
    m_switch->setHovered(hovered);
    update();
}

void VQMenuAppRowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Enter events come only when the pointer crosses the edge, so a row shown under a resting
    // pointer would stay unlit.
    setHovered(rect().contains(mapFromGlobal(QCursor::pos())));
}

void VQMenuAppRowView::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void VQMenuAppRowView::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void VQMenuAppRowView::paintEvent(QPaintEvent *)
{
    // When not hovered nothing is painted, and what lies under the row shows through.
    if (!m_hovered)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Highlight));
}
