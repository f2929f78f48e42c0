#pragma once

// The program's drive password prompt: a new VQVaultPasswordController for each vault, released
// when its prompt is over; a lock closes the prompt that is up. Used on the main thread.

#include "engine/drives/VQVaultPasswordController.h"

#include <QPointer>

class VQVaultPasswordPrompt : public VQDrivePasswordPrompt
{
public:
    bool runForVault(const QString &vaultName, const Connect &connect) override
    {
        VQVaultPasswordController controller;
        m_current = &controller;
        const bool opened = controller.runForVault(vaultName, connect);
        m_current = nullptr;
        return opened;
    }
    void cancelPrompt() override
    {
        if (m_current)
            m_current->cancelPrompt();
    }
    bool isInFront() const override { return m_current && m_current->isInFront(); }

private:
    QPointer<VQVaultPasswordController> m_current;
};
