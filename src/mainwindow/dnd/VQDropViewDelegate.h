#pragma once

// What the main window's drop views ask of the window: whether and where files and folders dragged
// from the desktop's file manager may be dropped, and taking them when they are.

#include <QStringList>

class VQDropViewDelegate
{
public:
    // Answers of validateDraggingPaths().
    enum DropPlace : unsigned {
        Refuse = 0,    // the paths may not be dropped here
        IntoItems = 1, // into the items list shown
        Anywhere = 2,  // anywhere in the window: the vault that takes them does not exist yet
    };

    virtual ~VQDropViewDelegate() = default;

    virtual unsigned validateDraggingPaths(const QStringList &paths) = 0;
    // Adds and hides the dropped files and folders.
    virtual void processDroppedFiles(const QStringList &paths) = 0;
};
