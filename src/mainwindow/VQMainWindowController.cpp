#include "mainwindow/VQMainWindowController.h"

#include "engine/intake/VQAddRemoveItemsWorker.h"
#include "engine/registry/VQVaultManager.h"
#include "vault/VQItem.h"

#include <QListWidget>
#include <QMainWindow>

VQMainWindowController::VQMainWindowController(QObject *parent)
    : VQMainWindowController(Services(), parent)
{}

VQMainWindowController::VQMainWindowController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.vaultManager)
        m_services.vaultManager = VQVaultManager::sharedInstance();
    if (!m_services.addAndHideFiles) {
        m_services.addAndHideFiles = [](const QStringList &paths) {
            VQAddRemoveItemsWorker worker;
            worker.addFilesURLs(paths, nullptr, nullptr, nullptr, true);
        };
    }
}

VQMainWindowController::~VQMainWindowController()
{
    delete m_window.data();
}

QWidget *VQMainWindowController::window()
{
    if (!m_window) {
        m_window = new QMainWindow;
        m_window->setObjectName(QStringLiteral("mainWindow"));
        m_window->setWindowTitle(QStringLiteral("Velmo"));
        m_items = new QListWidget(m_window);
        m_window->setCentralWidget(m_items);
        m_window->resize(640, 420);
    }
    return m_window;
}

void VQMainWindowController::showWindow()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void VQMainWindowController::close()
{
    if (m_window)
        m_window->close();
}

void VQMainWindowController::loadContents()
{
    window();
    if (!m_loaded) {
        m_loaded = true;
        connect(m_services.vaultManager, &platform::ObservableObject::valueDidChange, this,
                [this](const QByteArray &key) {
                    if (key == "items")
                        reloadItems();
                });
    }
    reloadItems();
}

void VQMainWindowController::reloadItems()
{
    if (!m_items)
        return;
    m_items->clear();
    for (const VQItem::Ptr &item : m_services.vaultManager->items())
        m_items->addItem(item->title());
}

void VQMainWindowController::addFiles(const QStringList &paths)
{
    if (!paths.isEmpty())
        m_services.addAndHideFiles(paths);
}

void VQMainWindowController::resignFirstResponder()
{
    if (m_window && m_window->focusWidget())
        m_window->focusWidget()->clearFocus();
}
