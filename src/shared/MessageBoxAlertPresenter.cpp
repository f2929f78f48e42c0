#include "shared/MessageBoxAlertPresenter.h"

#include "shared/Localization.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace shared {

namespace {

const char kButtonCodeProperty[] = "alertButtonCode";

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
    auto *box = new QMessageBox;
    box->setIcon(iconOf(alert.style));
    box->setWindowModality(Qt::ApplicationModal);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);

    auto addButton = [box](const QString &title, QMessageBox::ButtonRole role, int code) {
        QPushButton *button = box->addButton(title, role);
        button->setProperty(kButtonCodeProperty, code);
        return button;
    };
    if (!alert.otherButton.isEmpty())
        addButton(alert.otherButton, QMessageBox::DestructiveRole, kAlertOtherReturn);
    QPushButton *alternate = nullptr;
    if (!alert.alternateButton.isEmpty())
        alternate = addButton(alert.alternateButton, QMessageBox::RejectRole, kAlertAlternateReturn);
    QPushButton *defaultButton = addButton(alert.defaultButton, QMessageBox::AcceptRole, kAlertDefaultReturn);
    box->setDefaultButton(defaultButton);
    box->setEscapeButton(alternate ? alternate : defaultButton);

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
    box->exec();
    AlertResponse response;
    QAbstractButton *clicked = box->clickedButton();
    response.buttonCode = clicked ? clicked->property(kButtonCodeProperty).toInt() : kAlertAlternateReturn;
    if (!clicked && alert.alternateButton.isEmpty())
        response.buttonCode = kAlertDefaultReturn;
    response.suppressionChecked = box->checkBox() && box->checkBox()->isChecked();
    return response;
}

} // namespace shared
