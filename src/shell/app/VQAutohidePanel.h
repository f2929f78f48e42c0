#pragma once

// The small window shown while the visible items are hidden before quitting: a progress bar that
// follows the hide manager's progress (0 to 100) and a Cancel button. Cancel, Escape and the close
// button only ask for the hiding to stop (cancelRequested); the panel stays until its owner closes it
// when the hiding has ended. Until then it steps aside at a lock (shared::setStepsAsideAtLock): hidden
// while locked, the hiding going on, and back after the unlock.
//
// Main thread only.

#include <QDialog>

class QProgressBar;
class QPushButton;

class VQAutohidePanel : public QDialog
{
    Q_OBJECT

public:
    explicit VQAutohidePanel(QWidget *parent = nullptr);

    void setProgress(double percent);
    int progressValue() const;
    QPushButton *cancelButton() const { return m_cancel; }

    // Ends the panel once the hiding has ended.
    void finish();

Q_SIGNALS:
    void cancelRequested();

protected:
    void reject() override;

private:
    QProgressBar *m_progress;
    QPushButton *m_cancel;
    bool m_finished = false;
};
