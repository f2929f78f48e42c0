/*
 * Builds the quit-time hiding panel and lets its owner drive it: setProgress feeds the bar,
 * cancelRequested reports every way of asking to stop, and finish() is the one step that lets the
 * panel close. Until finish() has run, reject() never closes it.
 */
#include "shell/app/VQAutohidePanel.h"

#include "shared/DialogAtLock.h"
#include "shared/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

VQAutohidePanel::VQAutohidePanel(QWidget *parent)
    : QDialog(parent)
    , m_progress(new QProgressBar(this))
    , m_cancel(new QPushButton(shared::localizedString("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Velmo"));
    setWindowModality(Qt::ApplicationModal);
    shared::setStepsAsideAtLock(this);
    auto *label = new QLabel(shared::localizedString("Hiding the visible items before quitting…"), this);
    label->setTextFormat(Qt::PlainText);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setMinimumWidth(280);
    // The button only re-emits cancelRequested; nothing here stops the hiding or closes the panel.
    connect(m_cancel, &QPushButton::clicked, this, &VQAutohidePanel::cancelRequested);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

void VQAutohidePanel::setProgress(double percent)
{
    // Out-of-range input is pinned, then rounded: 150 shows 100, -3 shows 0 and 49.6 shows 50.
    m_progress->setValue(int(std::lround(std::clamp(percent, 0.0, 100.0))));
}

int VQAutohidePanel::progressValue() const
{
    return m_progress->value();
}

void VQAutohidePanel::finish()
{
    // Set before closing, so that any later reject() really closes instead of asking again.
    m_finished = true;
    shared::setStepsAsideAtLock(this, false);
    done(QDialog::Accepted);
}

void VQAutohidePanel::reject()
{
    // Escape and the close button are a Cancel; the panel goes when the hiding has ended.
    if (m_finished) {
        QDialog::reject();
        return;
    }
    // The panel stays open; only finish() ends it.
    Q_EMIT cancelRequested();
}
