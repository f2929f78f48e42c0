/*
 * Builds the strip's fixed 64-pixel content once, a centred label over the progress bar, and
 * afterwards changes only the strip's own fixed height. The content is therefore clipped from the
 * bottom as the strip closes, and is never laid out again.
 */
#include "mainwindow/activity/ActivityBarView.h"

#include "mainwindow/activity/VQProgressLayer.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

ActivityBarView::ActivityBarView(QWidget *parent)
    : ActivityBarView(widgets::AnimationServices::standard(), parent)
{}

ActivityBarView::ActivityBarView(widgets::AnimationServices services, QWidget *parent)
    : QWidget(parent)
    , m_content(new QWidget(this))
    , m_label(new QLabel(m_content))
    , m_progress(new VQProgressLayer(std::move(services), m_content))
{
    m_label->setAlignment(Qt::AlignCenter);
    QFont font = m_label->font();
    font.setPixelSize(11);
    m_label->setFont(font);
    m_progress->setFixedHeight(int(VQProgressLayer::kActivityProposedRect.height()));

    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(24, 12, 24, 16);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    m_content->setFixedHeight(kOpenHeight);

    setStripHeight(0);
}

void ActivityBarView::setStripHeight(int height)
{
    // Heights outside 0..kOpenHeight are clamped: 80 becomes 64 and -5 becomes 0.
    m_height = std::clamp(height, 0, kOpenHeight);
    setFixedHeight(m_height);
}

void ActivityBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the width follows the strip. The content keeps kOpenHeight at every strip height, so a
    // partly open strip shows the content's top part.
    m_content->setGeometry(0, 0, width(), kOpenHeight);
}
