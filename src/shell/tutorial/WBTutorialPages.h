#pragma once

// The pages of the first-run window, drawn natively: a few short pages on what the application does,
// a row of dots for the steps, a button that goes on (and ends the tour on the last page) and one that
// skips to the last step. The pages talk to the controller only through WBTutorialBridge; the
// controller moves them with gotoPage(). In a tour with a password step, the last page is left empty:
// the controller slides its own password page over it.

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class WBTutorialBridge;

class WBTutorialPages : public QWidget
{
    Q_OBJECT

public:
    // The pages that present the application (a tour with a password step has one more).
    static constexpr int kPresentationPages = 5;

    explicit WBTutorialPages(QWidget *parent = nullptr);

    // Builds the steps the bridge asks for and shows the first one (or the one asked for before).
    void load(WBTutorialBridge *bridge);
    bool isLoaded() const { return m_bridge != nullptr; }
    // Shows step `n` (clamped to the steps there are) and reports it through the bridge.
    void gotoPage(int n);
    int currentPage() const;
    int pageCount() const;

    // The controls of the current step, placed where the window lets clicks through.
    QPushButton *continueButton() const { return m_continueButton; }
    QPushButton *skipButton() const { return m_skipButton; }
    void placeButtons(const QRect &continueArea, const QRect &skipArea);
    // The title of a step, for the tests.
    QString titleOfPage(int n) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void goOn();
    void updateControls();
    // The pages' margins for the view's size: smaller in a smaller window, clear of the buttons below.
    void updateMargins();

    WBTutorialBridge *m_bridge = nullptr;
    QStackedWidget *m_stack;
    QPushButton *m_continueButton;
    QPushButton *m_skipButton;
    int m_pendingPage = 0;
};
