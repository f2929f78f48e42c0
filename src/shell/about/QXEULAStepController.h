#pragma once

// The terms-of-service viewer: the step view that shows the terms document compiled into the program
// (":/about/terms.md", Markdown) in a read-only text view under an upper-case title, with a Close
// button, in a plain untitled window with a white background. A missing document is logged and
// leaves the view empty. Escape closes the window.
//
// The application controller makes it once and shows it for each Terms of Service command. Main
// thread only.

#include <QObject>
#include <QString>
#include <memory>

class QLabel;
class QPushButton;
class QTextBrowser;
class QWidget;

class QXEULAStepController : public QObject
{
    Q_OBJECT

public:
    // The step the application asks the viewer to show.
    static constexpr int kTermsStep = 77;

    // `termsPath` is where the document is read (":/about/terms.md" when empty).
    explicit QXEULAStepController(QString termsPath = {}, QObject *parent = nullptr);
    ~QXEULAStepController() override;

    // The window that hosts the step, made on first use.
    QWidget *window();
    // Shows `step` (only kTermsStep is known): the document is read again and the window comes forward.
    void performStep(int step);
    // Reads the document into the view and puts the title in upper case.
    void updateUIElements();
    // The step's Close button: closes the window.
    void closeWindow();

    // The document shown (Markdown); empty when it is missing.
    QString licenseAgreementText() const { return m_licenseAgreementText; }
    QLabel *stepTitleField() const { return m_stepTitleField; }
    QTextBrowser *EULATextView() const { return m_textView; }
    QPushButton *closeButton() const { return m_closeButton; }

private:
    void makeWindow();

    QString m_termsPath;
    QString m_licenseAgreementText;
    std::unique_ptr<QWidget> m_window;
    QLabel *m_stepTitleField = nullptr;
    QTextBrowser *m_textView = nullptr;
    QPushButton *m_closeButton = nullptr;
};
