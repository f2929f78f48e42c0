#include "shared/MessageBoxAlertPresenter.h"

#include "shared/Localization.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <memory>

namespace shared {

namespace {

const char kButtonCodeProperty[] = "alertButtonCode";
// Set on a box that a lock closed.
const char kClosedForLockProperty[] = "alertClosedForLock";

struct RunningBox
{
    QPointer<QMessageBox> box;
    AlertAtLock atLock;
};

// The boxes running now, innermost last (main thread only).
QList<RunningBox> &runningBoxes()
{
    static QList<RunningBox> boxes;
    return boxes;
}

// A message box that Escape and the window's close button end without a pressed button, whichever
// buttons it has: the presenter then answers with the alert's safe answer. (QMessageBox itself would
// pick an escape button by role, or the only button, or refuse to close.)
class AlertMessageBox : public QMessageBox
{
protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override { QDialog::closeEvent(event); }
};

QMessageBox::Icon iconOf(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Informational:
        return QMessageBox::Information;
    case AlertStyle::Critical:
        return QMessageBox::Critical;
    case AlertStyle::Warning:
        break;
    }
    return QMessageBox::Warning;
}

} // namespace

QMessageBox *MessageBoxAlertPresenter::makeMessageBox(const AlertDescription &alert)
{
    auto *box = new AlertMessageBox;
    box->setIcon(iconOf(alert.style));
    box->setWindowModality(Qt::ApplicationModal);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);

    auto addButton = [box](const QString &title, QMessageBox::ButtonRole role, int code) {
        QPushButton *button = box->addButton(title, role);
        button->setProperty(kButtonCodeProperty, code);
        return button;
    };
    QPushButton *other = alert.otherButton.isEmpty()
                             ? nullptr
                             : addButton(alert.otherButton, QMessageBox::DestructiveRole, kAlertOtherReturn);
    QPushButton *alternate =
        alert.alternateButton.isEmpty()
            ? nullptr
            : addButton(alert.alternateButton, QMessageBox::RejectRole, kAlertAlternateReturn);
    QPushButton *defaultButton = addButton(alert.defaultButton, QMessageBox::AcceptRole, kAlertDefaultReturn);
    // Return and Enter press the button the alert names for them (it has the focus at first); one that
    // names no button of the alert gets the default button.
    QPushButton *returnButton = alert.returnButton == kAlertOtherReturn       ? other
                                : alert.returnButton == kAlertAlternateReturn ? alternate
                                                                              : defaultButton;
    box->setDefaultButton(returnButton ? returnButton : defaultButton);

    if (alert.showsSuppressionButton) {
        const QString title =
            alert.suppressionButtonTitle.isEmpty()
                ? localizedString(QT_TRANSLATE_NOOP("Localizable", "Do not show this message again"))
                : alert.suppressionButtonTitle;
        box->setCheckBox(new QCheckBox(title, box));
    }

    // Texts are shown as they stand: a file name is never read as markup or as a link. The message box
    // makes its labels as texts are set (the informative one only then), so this comes last.
    box->setTextFormat(Qt::PlainText);
    for (QLabel *label : box->findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    return box;
}

AlertResponse MessageBoxAlertPresenter::run(const AlertDescription &alert)
{
    std::unique_ptr<QMessageBox> box(makeMessageBox(alert));
    runningBoxes().append({box.get(), alert.atLock});
    box->exec();
    runningBoxes().removeIf([&box](const RunningBox &running) { return running.box == box.get(); });
    AlertResponse response;
    if (box->property(kClosedForLockProperty).toBool()) {
        response.buttonCode = alert.safeButton;
        response.closedForLock = true;
        return response;
    }
    // Ended without a pressed button: Escape or the close button.
    QAbstractButton *clicked = box->clickedButton();
    response.buttonCode = clicked ? clicked->property(kButtonCodeProperty).toInt() : alert.safeButton;
    response.suppressionChecked = box->checkBox() && box->checkBox()->isChecked();
    return response;
}

void MessageBoxAlertPresenter::closeAlertsGivingWayToLock()
{
    closeBoxes(false);
}

void MessageBoxAlertPresenter::closeEveryAlert()
{
    closeBoxes(true);
}

void MessageBoxAlertPresenter::closeBoxes(bool lockComesOverToo)
{
    // A copy: closing a box changes nothing in the list before its run() returns, but stay safe.
    const QList<RunningBox> boxes = runningBoxes();
    for (const RunningBox &running : boxes) {
        if (!running.box || (running.atLock == AlertAtLock::LockComesOver && !lockComesOverToo))
            continue;
        running.box->setProperty(kClosedForLockProperty, true);
        running.box->done(QDialog::Rejected);
    }
}

bool MessageBoxAlertPresenter::isAlertInFront() const
{
    const QWidget *front = QApplication::activeModalWidget();
    if (!front)
        return false;
    for (const RunningBox &running : runningBoxes()) {
        if (running.box.data() == front)
            return true;
    }
    return false;
}

} // namespace shared
