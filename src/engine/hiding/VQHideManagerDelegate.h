#pragma once

// Lets each item of a batch hide or unhide, or refuses it, and hears how items went. The allow and
// refuse calls come on the main thread; the others on the threads noted below.

#include <memory>

class VQHideManager;
class VQItem;

class VQHideManagerDelegate
{
public:
    virtual ~VQHideManagerDelegate() = default;
    // Whether `item` may be hidden; setting `*cancel` stops the rest of the batch. Main thread.
    virtual bool allowItemHide(VQHideManager *manager, VQItem *item, bool *cancel) = 0;
    virtual bool allowItemUnhide(VQHideManager *manager, VQItem *item, bool *cancel) = 0;
    // A hide begins its work; the operation's worker thread.
    virtual void didStartHideItem(VQHideManager *manager, VQItem *item) = 0;
    // Right after allowItemHide refused `item`; main thread.
    virtual void didRefusedHideItem(VQHideManager *manager, VQItem *item) = 0;
    // A hide ended with any result but done; a background thread.
    virtual void didFailHideItem(VQHideManager *manager, VQItem *item) = 0;
    // An unhide ended done; a background thread.
    virtual void didFinishUnhideItem(VQHideManager *manager, VQItem *item) = 0;
};
