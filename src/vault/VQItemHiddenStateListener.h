#pragma once

// What an item tells about its hidden state. Calls arrive on the thread that changed the item
// (usually a worker); listeners that touch interface state hop to the main thread themselves.

class VQItem;

class VQItemHiddenStateListener
{
public:
    virtual ~VQItemHiddenStateListener() = default;
    virtual void didHideItem(VQItem *item) = 0;
    virtual void didUnhideItem(VQItem *item) = 0;
    // Optional: the attributes of the item's root entry changed.
    virtual void didUpdateAttributes(VQItem *item) { (void)item; }
};
