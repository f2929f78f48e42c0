/*
 * Builds the terms window on first use and refills it each time it is shown. window() makes the
 * dialog once through makeWindow(); performStep() and updateUIElements() both call window() first,
 * so the widgets they touch exist. Each show reads the document again from m_termsPath and renders
 * it as Markdown. The Close button and Escape both go through closeWindow(), which closes the kept
 * widget without destroying it.
 */
#include "shell/about/QXEULAStepController.h"

#include "platform/Log.h"
#include "shared/Localization.h"

#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

QXEULAStepController::QXEULAStepController(QString termsPath, QObject *parent)
    : QObject(parent)
    , m_termsPath(termsPath.isEmpty() ? QStringLiteral(":/about/terms.md") : std::move(termsPath))
{}

QXEULAStepController::~QXEULAStepController() = default;

QWidget *QXEULAStepController::window()
{
    if (!m_window)
        makeWindow();
    return m_window.get();
}

void QXEULAStepController::makeWindow()
{
    // Owned by the unique_ptr, not by a Qt parent; with WA_DeleteOnClose off, close() hides the
    // window instead of deleting it under the pointer, so later shows reuse it.
    m_window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    m_window->setObjectName(QStringLiteral("termsWindow"));
    m_window->setWindowTitle(QString());
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    // White, whatever the desktop's theme: the document is dark text on white.
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);

    m_stepTitleField = new QLabel(shared::localizedString("Terms of Service"), m_window.get());
    m_stepTitleField->setObjectName(QStringLiteral("stepTitleField"));
    QFont titleFont = m_stepTitleField->font();
    titleFont.setBold(true);
    m_stepTitleField->setFont(titleFont);
    m_textView = new QTextBrowser(m_window.get());
    m_textView->setObjectName(QStringLiteral("EULATextView"));
    // Links in the document are not followed inside the view.
    m_textView->setOpenLinks(false);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_closeButton = new QPushButton(shared::localizedString("Close"), m_window.get());
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setAutoDefault(true);
    m_closeButton->setDefault(true);
    connect(m_closeButton, &QPushButton::clicked, this, &QXEULAStepController::closeWindow);

    auto *layout = new QVBoxLayout(m_window.get());
    layout->addWidget(m_stepTitleField);
    layout->addWidget(m_textView, 1);
    layout->addWidget(m_closeButton, 0, Qt::AlignRight);
    m_window->resize(560, 520);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_window.get());
    connect(escape, &QShortcut::activated, this, &QXEULAStepController::closeWindow);
}

void QXEULAStepController::performStep(int step)
{
    // Any other step number is logged and ignored; the window is neither made nor shown.
    if (step != kTermsStep) {
        VLOG_WARN(QStringLiteral("App Warning: no terms step %1").arg(step));
        return;
    }
    window();
    updateUIElements();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QXEULAStepController::updateUIElements()
{
    window();
    QFile file(m_termsPath);
    // A read failure clears the text from a previous show, so the view is left empty rather than
    // showing an old copy.
    if (file.open(QIODevice::ReadOnly)) {
        m_licenseAgreementText = QString::fromUtf8(file.readAll());
    } else {
        VLOG_ERROR(QStringLiteral("Error: No User Terms of Service found."));
        m_licenseAgreementText.clear();
    }
    m_textView->setMarkdown(m_licenseAgreementText);
    m_textView->document()->setDocumentMargin(0);
    // Upper-cases the label's current text, so repeated calls leave the same title; the localized
    // string is not looked up again.
    m_stepTitleField->setText(m_stepTitleField->text().toUpper());
    m_stepTitleField->updateGeometry();
}

void QXEULAStepController::closeWindow()
{
    if (m_window)
        m_window->close();
}
