#pragma once

// The panel that asks, when the application quits while the user has not decided on usage statistics,
// whether they may be sent. "Send Statistics" writes "VQTrackApp" = YES to the settings (the tracker
// follows that key), then asks to be closed; "Don't Send" and the close control only ask to be closed.
// The application controller shows it modally from the quit flow and connects closeRequested() to its
// closeAnalyticsApprovalPanel(), which takes no decision as a refusal. Tab moves between the buttons
// (the focus starts on "Don't Send"), Space and Return press the focused one, and Escape is "Don't Send".

#include <QWidget>

class TKGDPRButton;
namespace platform {
class Settings;
}

class RZAnalyticsApprovalPanel : public QWidget
{
    Q_OBJECT

public:
    explicit RZAnalyticsApprovalPanel(platform::Settings &settings, QWidget *parent = nullptr);

    // "Send Statistics".
    void agree();

    TKGDPRButton *agreeButton() const { return m_agreeButton; }
    TKGDPRButton *closeButton() const { return m_closeButton; }

Q_SIGNALS:
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    platform::Settings &m_settings;
    TKGDPRButton *m_agreeButton;
    TKGDPRButton *m_closeButton;
};
