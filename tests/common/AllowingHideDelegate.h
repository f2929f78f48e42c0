#pragma once

// A hide manager delegate that lets every item be hidden and unhidden and is told nothing: the tests
// and benchmarks that drive the hide manager without the application's checks.

#include "engine/hiding/VQHideManagerDelegate.h"

namespace testsupport {

struct AllowingHideDelegate : VQHideManagerDelegate
{
    bool allowItemHide(VQHideManager *, VQItem *, bool *) override { return true; }
    bool allowItemUnhide(VQHideManager *, VQItem *, bool *) override { return true; }
    void didStartHideItem(VQHideManager *, VQItem *) override {}
    void didRefusedHideItem(VQHideManager *, VQItem *) override {}
    void didFailHideItem(VQHideManager *, VQItem *) override {}
    void didFinishUnhideItem(VQHideManager *, VQItem *) override {}
};

} // namespace testsupport
