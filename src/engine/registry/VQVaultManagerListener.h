#pragma once

// What the vault manager tells the windows (the main window) about vaults and the tags collection
// appearing and disappearing. Called on the main thread; listeners are held without being owned.

class VQVaultManager;
class VQVault;
class VQTagsCollector;

class VQVaultManagerListener
{
public:
    virtual ~VQVaultManagerListener() = default;
    virtual void didMountVault(VQVaultManager *manager, VQVault *vault) = 0;
    virtual void didUnmountVault(VQVaultManager *manager, VQVault *vault) = 0;
    // The first tag was found.
    virtual void didMountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector) = 0;
    // The last tag is gone.
    virtual void didUnmountTagsCollector(VQVaultManager *manager, VQTagsCollector *collector) = 0;
};
