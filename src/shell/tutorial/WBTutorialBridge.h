#pragma once

// What the first-run window's pages may call on the window's controller: they report each page they
// show, ask how many steps to offer, and end the tour from their last button.

class WBTutorialBridge
{
public:
    virtual ~WBTutorialBridge() = default;
    // The tour is over: the window closes.
    virtual void launch() = 0;
    // Page `n` is shown now (also the first page once the pages are loaded).
    virtual void selectPage(int n) = 0;
    // How many steps the pages offer.
    virtual int numberOfSteps() const = 0;
};
