#pragma once

// A block operation that a cancel does not remove: cancelling every operation of a queue leaves it
// in place, and it runs its block once all its dependencies have finished. The hide manager makes
// the finish work of each item and the completion of each batch of these.

#include "platform/OperationQueue.h"

class VQReliableBlockOperation : public platform::Operation
{
public:
    using platform::Operation::Operation;

protected:
    bool acceptCancel() override { return false; }
};
