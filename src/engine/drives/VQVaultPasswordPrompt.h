#pragma once

// The program's drive password prompt: a new VQVaultPasswordController for each vault, released
// when its prompt is over. Used on the main thread.

#include "engine/drives/VQVaultPasswordController.h"

class VQVaultPasswordPrompt : public VQDrivePasswordPrompt
{
public:
    bool runForVault(const QString &vaultName, const Connect &connect) override
    {
        VQVaultPasswordController controller;
        return controller.runForVault(vaultName, connect);
    }
};
