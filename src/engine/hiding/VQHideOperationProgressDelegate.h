#pragma once

// Receives the progress steps of hide and unhide operations (the hide manager).

#include <QtGlobal>

class VQItemHideOperation;

class VQHideOperationProgressDelegate
{
public:
    virtual ~VQHideOperationProgressDelegate() = default;
    // `step`: the percent just added to the operation's progress; `operationSize`: the item's size
    // in bytes. Called from the tree worker's threads, under the operation's lock.
    virtual void didUpdateProgress(VQItemHideOperation *operation, double step, quint64 operationSize) = 0;
};
