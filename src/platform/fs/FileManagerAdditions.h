#pragma once

// The file-system helpers of the vault code in one include: tree walks, extended attributes,
// access-control and owner data, unique folders, and the user's folders.

#include "platform/fs/ExtendedAttributes.h"
#include "platform/fs/ExtendedSecurity.h"
#include "platform/fs/FileTreeWalk.h"
#include "platform/fs/SystemPaths.h"
#include "platform/fs/UniqueDirectory.h"
