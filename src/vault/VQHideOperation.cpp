/*
 * Implements the observable state of one hide or unhide. Each setter stores its value between a
 * will-change and a did-change announcement made on the main thread, and cancel sets the cancelled
 * flag at most once.
 */
#include "vault/VQHideOperation.h"

VQHideOperation::VQHideOperation(Direction direction)
    : m_direction(direction)
{}

VQHideOperation::~VQHideOperation() = default;

std::shared_ptr<VQHideOperation> VQHideOperation::dummyOperation()
{
    auto operation = std::make_shared<VQHideOperation>(Hide);
    operation->m_waiting = false; // never queued: no announcement
    return operation;
}

void VQHideOperation::cancel()
{
    // Only the first cancel clears the waiting state. A later call finds the flag already set and
    // changes nothing.
    if (markCancelled() && isWaiting())
        setIsWaiting(false);
}

bool VQHideOperation::markCancelled()
{
    // exchange returns the previous flag, so only the call that first sets it gets true.
    return !m_cancelled.exchange(true);
}

void VQHideOperation::setIsWaiting(bool waiting)
{
    willChangeValueForKeyOnMainThread("isWaiting");
    m_waiting = waiting;
    didChangeValueForKeyOnMainThread("isWaiting");
}

void VQHideOperation::setIsExecuting(bool executing)
{
    willChangeValueForKeyOnMainThread("isExecuting");
    m_executing = executing;
    didChangeValueForKeyOnMainThread("isExecuting");
}

void VQHideOperation::setProgress(double progress)
{
    willChangeValueForKeyOnMainThread("progress");
    m_progress = progress;
    didChangeValueForKeyOnMainThread("progress");
}

void VQHideOperation::setResultState(uint state)
{
    willChangeValueForKeyOnMainThread("resultState");
    m_resultState = state;
    didChangeValueForKeyOnMainThread("resultState");
}
