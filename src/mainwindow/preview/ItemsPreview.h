#pragma once

// The main window's side of the preview panel: the data source (the selected objects of the items
// list) and the delegate (key presses go to the items list, so the arrows move the selection and the
// panel follows it). While the panel is open, every change of the list's selection reloads it.
//
// Main thread only. The panel is made on first use and floats over the main window.

#include "mainwindow/preview/VQPreviewPanelDataSource.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <memory>

class QListView;
class VQPreviewPanelController;
namespace vault {
class ItemThumbnails;
}

namespace mainwindow {

class ContentArrayModel;

class ItemsPreview : public QObject, public VQPreviewPanelDataSource, public VQPreviewPanelDelegate
{
    Q_OBJECT

public:
    // `thumbnails` (not owned, may be null) gives the panel its pictures.
    ItemsPreview(QListView *itemsList, ContentArrayModel *content,
                 vault::ItemThumbnails *thumbnails = nullptr, QObject *parent = nullptr);
    ~ItemsPreview() override;

    // The panel, made on first use.
    VQPreviewPanelController *panel();
    // Shows the panel, which then follows the list's selection.
    void open();
    void reload();
    // Closes the panel when it is open (a lock, the notes list shown).
    void close();
    bool isOpen() const;

    // VQPreviewPanelDataSource.
    qsizetype numberOfPreviewItemsInPreviewPanel(VQPreviewPanelController *panel) override;
    std::shared_ptr<VQPreviewItem> previewItemAtIndex(VQPreviewPanelController *panel,
                                                      qsizetype index) override;
    // VQPreviewPanelDelegate.
    void previewPanelDidClose(VQPreviewPanelController *panel) override;
    bool previewPanelHandleEvent(VQPreviewPanelController *panel, QKeyEvent *event) override;

private:
    QList<int> selectedRows() const;

    QPointer<QListView> m_itemsList;
    ContentArrayModel *m_content;
    QPointer<vault::ItemThumbnails> m_thumbnails;
    std::unique_ptr<VQPreviewPanelController> m_panel;
    QMetaObject::Connection m_selectionObservation;
};

} // namespace mainwindow
