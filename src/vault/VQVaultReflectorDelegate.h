#pragma once

// What a vault tells its node of the source list about its groups. Called on the thread that added
// or removed the group (the main thread in the program). The notes vault tells the same about its
// note groups; those calls do nothing unless the node overrides them.

class VQVault;
class VQCategory;
class VQNotesVault;
class VQNoteCategory;

class VQVaultReflectorDelegate
{
public:
    virtual ~VQVaultReflectorDelegate() = default;
    virtual void didAddCategory(VQVault *vault, VQCategory *category) = 0;
    virtual void didRemoveCategory(VQVault *vault, VQCategory *category) = 0;
    virtual void didAddCategory(VQNotesVault *, VQNoteCategory *) {}
    virtual void didRemoveCategory(VQNotesVault *, VQNoteCategory *) {}
};
