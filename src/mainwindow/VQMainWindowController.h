#pragma once

// The window of the unlocked application: for now the list of every item of the open vaults. Files
// handed to it are added to the vault of their volume and hidden.
//
// Main thread only. The application drops the controller at each lock, possibly while one of its own
// callbacks runs: it is deleted later, never at once.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QListWidget;
class QMainWindow;
class QWidget;
class VQVaultManager;

class VQMainWindowController : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        VQVaultManager *vaultManager = nullptr; // the shared vault manager when left empty
        // Adds files to their vaults and hides them; the program's intake worker when left empty.
        std::function<void(const QStringList &paths)> addAndHideFiles;
    };

    // The program's own services.
    explicit VQMainWindowController(QObject *parent = nullptr);
    explicit VQMainWindowController(Services services, QObject *parent = nullptr);
    ~VQMainWindowController() override;

    // The window, made on first use.
    QWidget *window();
    void showWindow();
    void close();
    // Fills the window from the vault manager (once, after an unlock).
    void loadContents();
    // Adds the files to the vault of their volume and hides them.
    void addFiles(const QStringList &paths);
    // Ends any editing in the window.
    void resignFirstResponder();

private:
    void reloadItems();

    Services m_services;
    QPointer<QMainWindow> m_window;
    QListWidget *m_items = nullptr;
    bool m_loaded = false;
};
