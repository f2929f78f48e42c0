#pragma once

// Removal of what a vault no longer needs (a transfer folder). The engine's secure eraser replaces
// the default, which removes the tree without overwriting and without following links.

#include "platform/Error.h"

#include <QString>
#include <functional>
#include <memory>

class VQSecureEraserInterface
{
public:
    using ErrorBlock = std::function<void(const platform::Error &error)>;
    virtual ~VQSecureEraserInterface() = default;
    virtual void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock) = 0;

    // The eraser vaults use; the default one until another is installed.
    static std::shared_ptr<VQSecureEraserInterface> sharedInstance();
    static void setSharedInstance(std::shared_ptr<VQSecureEraserInterface> eraser);
};

// Removes a file or a folder tree at once on the caller's thread; symbolic links are removed, never
// followed. The first failure goes to the error block (or the log without one).
class VQPlainEraser : public VQSecureEraserInterface
{
public:
    void securelyRemoveFileAtPath(const QString &path, const ErrorBlock &errorBlock) override;
    static bool removeTree(const QString &path, platform::Error *error = nullptr);
};
