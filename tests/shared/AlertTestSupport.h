#pragma once

// Scripted stand-ins for the alert catalogue's presenter and folder chooser, a fixture that installs
// them together with an event recorder, and a driver that answers a real message box.

#include "shared/AlertPresenter.h"
#include "shared/FolderChooser.h"
#include "shared/VQAlertManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QVariantMap>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

namespace testsupport {

// A scripted answer that stands for Escape or the close button: the alert's safe answer.
inline constexpr int kEscape = INT_MIN;
// A scripted answer that stands for a lock closing the alert: its safe answer, closedForLock.
inline constexpr int kClosedByLock = INT_MIN + 1;

class ScriptedAlertPresenter : public shared::AlertPresenter
{
public:
    struct Shown
    {
        shared::AlertDescription alert;
        qsizetype eventsBefore; // events recorded when the alert was run
    };

    explicit ScriptedAlertPresenter(const QList<QVariantMap> &events)
        : m_events(events)
    {}

    shared::AlertResponse run(const shared::AlertDescription &alert) override
    {
        shown.append({alert, m_events.size()});
        if (whileShown)
            whileShown();
        shared::AlertResponse response;
        response.buttonCode = answers.isEmpty() ? shared::kAlertDefaultReturn : answers.takeFirst();
        if (response.buttonCode == kClosedByLock) {
            response.closedForLock = true;
            response.buttonCode = alert.safeButton;
            return response;
        }
        if (response.buttonCode == kEscape)
            response.buttonCode = alert.safeButton;
        response.suppressionChecked = suppress;
        return response;
    }

    QList<int> answers; // button codes, kEscape or kClosedByLock, in order; else the default button
    bool suppress = false;
    QList<Shown> shown;
    std::function<void()> whileShown; // what happens meanwhile, such as a lock

private:
    const QList<QVariantMap> &m_events;
};

class ScriptedFolderChooser : public shared::FolderChooser
{
public:
    std::optional<QString> chooseFolder() override
    {
        ++calls;
        return answer;
    }

    std::optional<QString> answer;
    int calls = 0;
};

class AlertFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VQAlertManager::Services services;
        services.presenter = &presenter;
        services.folderChooser = &chooser;
        services.trackEvent = [this](const QVariantMap &event) { events.append(event); };
        m_previous = VQAlertManager::setServices(services);
    }
    void TearDown() override { VQAlertManager::setServices(m_previous); }

    QList<QVariantMap> events;
    ScriptedAlertPresenter presenter{events};
    ScriptedFolderChooser chooser;

private:
    VQAlertManager::Services m_previous;
};

// Acts on the next application-modal message box once it is shown, from a timer that runs inside the
// box's modal loop. A box still open 30 s after the act is closed with done(INT_MIN) so that a test
// fails instead of hanging; gaveUp tells. Stops looking when destroyed.
class NextMessageBox
{
public:
    explicit NextMessageBox(std::function<void(QMessageBox *)> act)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, act] {
            if (m_box) {
                if (m_box->isVisible() && m_deadline.hasExpired()) {
                    gaveUp = true;
                    m_box->done(INT_MIN);
                }
                if (!m_box->isVisible() || gaveUp)
                    m_timer.stop();
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_box = box;
            m_deadline = QDeadlineTimer(30000);
            acted = true;
            act(box);
        });
        m_timer.start();
    }

    // What a user does to dismiss a box without choosing: the Escape key (sent where the keyboard focus
    // is, as a key press would be) and the window's close button.
    static void pressEscape(QMessageBox *box)
    {
        QWidget *focus = box->focusWidget();
        QTest::keyClick(focus ? focus : box, Qt::Key_Escape);
    }
    static void closeWindow(QMessageBox *box) { box->close(); }
    // What a user who types on does: Return and the keypad's Enter, where the keyboard focus is.
    static void pressReturn(QMessageBox *box)
    {
        QWidget *focus = box->focusWidget();
        QTest::keyClick(focus ? focus : box, Qt::Key_Return);
    }
    static void pressEnter(QMessageBox *box)
    {
        QWidget *focus = box->focusWidget();
        QTest::keyClick(focus ? focus : box, Qt::Key_Enter, Qt::KeypadModifier);
    }

    bool acted = false;
    bool gaveUp = false;

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_box;
    QDeadlineTimer m_deadline;
};

} // namespace testsupport
