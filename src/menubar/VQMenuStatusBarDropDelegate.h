#pragma once

// Who takes the files dropped on the assistant. A tray icon cannot take drops on Linux (neither the
// StatusNotifierItem protocol nor XEmbed carries them), so the panel does, through this interface.

#include <QStringList>

class VQMenuStatusBarDropDelegate
{
public:
    virtual ~VQMenuStatusBarDropDelegate() = default;

    // Whether the paths may be dropped.
    virtual bool validateDraggedItems(const QStringList &paths) = 0;
    // The paths were dropped, in their order.
    virtual void processDroppedItems(const QStringList &paths) = 0;
};
