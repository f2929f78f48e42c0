#include "shell/tutorial/WBTutorialWindowController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

WBTutorialWindowController::WBTutorialWindowController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{}

WBTutorialWindowController::~WBTutorialWindowController()
{
    delete m_window.data();
}

QWidget *WBTutorialWindowController::window()
{
    if (!m_window) {
        m_window = new QWidget;
        m_window->setObjectName(QStringLiteral("tutorialWindow"));
        m_window->setWindowTitle(QStringLiteral("Velmo"));
        auto *layout = new QVBoxLayout(m_window);
        layout->addWidget(new QLabel(QStringLiteral("Velmo"), m_window));
    }
    return m_window;
}

void WBTutorialWindowController::showWindow()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void WBTutorialWindowController::close()
{
    if (m_window)
        m_window->close();
}

void WBTutorialWindowController::movePagerToLastStep() {}
