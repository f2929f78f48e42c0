#pragma once

// The hide or unhide operation of one item. Until the engine's operation exists this is only the
// idle operation that a vault attaches to every item it adds or loads.

#include <memory>

class VQHideOperation
{
public:
    virtual ~VQHideOperation() = default;
    // An operation that does nothing and is never queued.
    static std::shared_ptr<VQHideOperation> dummyOperation() { return std::make_shared<VQHideOperation>(); }
    virtual bool isDummy() const { return true; }
};
