#pragma once

// What a vault tells its node of the source list about its groups. Called on the thread that added
// or removed the group (the main thread in the program).

class VQVault;
class VQCategory;

class VQVaultReflectorDelegate
{
public:
    virtual ~VQVaultReflectorDelegate() = default;
    virtual void didAddCategory(VQVault *vault, VQCategory *category) = 0;
    virtual void didRemoveCategory(VQVault *vault, VQCategory *category) = 0;
};
