#pragma once

// Receives the progress steps of hide and unhide operations (the hide manager).

#include <QtGlobal>

class VQItemHideOperation;

class VQHideOperationProgressDelegate
{
public:
    virtual ~VQHideOperationProgressDelegate() = default;
    // `step`: the percent just added to the operation's progress; `operationSize`: the total in
    // bytes the step is a share of (what the operation's run writes or restores). Called from the
    // tree worker's threads.
    virtual void didUpdateProgress(VQItemHideOperation *operation, double step, quint64 operationSize) = 0;
};
