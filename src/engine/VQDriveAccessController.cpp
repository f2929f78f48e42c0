/*
 * Answers every access question with yes, through one static instance made on first use. Every
 * query ignores its arguments.
 */
#include "engine/VQDriveAccessController.h"

VQDriveAccessController &VQDriveAccessController::sharedInstance()
{
    static VQDriveAccessController instance;
    return instance;
}

bool VQDriveAccessController::hasAccessToURL(const QString &, bool) const
{
    return true;
}

bool VQDriveAccessController::hasAccessToURL(const QString &, bool, bool, const QString &,
                                             const QString &) const
{
    return true;
}

bool VQDriveAccessController::askDriveAccess(const QString &) const
{
    return true;
}
