#pragma once

// What the preview panel asks of its owner: the items to show (the data source) and what it tells it
// (the delegate). Every member has a default, so an owner answers only what it needs; a data source
// that answers nothing gives the no-selection view.

#include <QtGlobal>
#include <memory>

class QKeyEvent;
class VQPreviewItem;
class VQPreviewPanelController;

class VQPreviewPanelDataSource
{
public:
    virtual ~VQPreviewPanelDataSource() = default;
    virtual qsizetype numberOfPreviewItemsInPreviewPanel(VQPreviewPanelController *panel)
    {
        Q_UNUSED(panel);
        return 0;
    }
    // Null: no item at that index (it is left out).
    virtual std::shared_ptr<VQPreviewItem> previewItemAtIndex(VQPreviewPanelController *panel,
                                                              qsizetype index)
    {
        Q_UNUSED(panel);
        Q_UNUSED(index);
        return nullptr;
    }
};

class VQPreviewPanelDelegate
{
public:
    virtual ~VQPreviewPanelDelegate() = default;
    // The panel's window is closing, however it closes.
    virtual void previewPanelDidClose(VQPreviewPanelController *panel) { Q_UNUSED(panel); }
    // A key press reached the panel; true when it was taken.
    virtual bool previewPanelHandleEvent(VQPreviewPanelController *panel, QKeyEvent *event)
    {
        Q_UNUSED(panel);
        Q_UNUSED(event);
        return false;
    }
};
