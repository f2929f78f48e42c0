#pragma once

// What the tags collector tells the source-list node of the file-manager tags. Called on the main
// thread.

class VQTagsCollector;
class VQTag;

class VQTagsCollectorDelegate
{
public:
    virtual ~VQTagsCollectorDelegate() = default;
    virtual void didAddTag(VQTagsCollector *collector, VQTag *tag) = 0;
    virtual void didRemoveTag(VQTagsCollector *collector, VQTag *tag) = 0;
};
