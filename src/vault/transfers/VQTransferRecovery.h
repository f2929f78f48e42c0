#pragma once

// Settles, when a vault loads, what runs cut short left in its transfer folders: a hide that had not
// committed its records puts the file back at its origin (its partial encrypted output goes); a hide
// that had committed, or an unhide that had not moved its copy back, leaves a plain copy that is
// erased; an unhide that had moved its copy back is finished (its encrypted tree and records go).
// What cannot be settled safely (an origin taken meanwhile, a journal that cannot be read, a folder
// nobody accounts for) stays where it is with a log line, and the vault is reported as needing
// attention. The eraser's staging folder ".VSETemp" is erased.
//
// Everything is reached from the vault folder through descriptors, never through a link: a link,
// another kind of entry or another volume in the place of the vault's own folders (data, transfer,
// staging) is left alone, nothing is erased or moved through it, and the vault needs attention.

class VQVault;

class VQTransferRecovery
{
public:
    // Staging folder of the secure eraser inside a vault folder.
    static constexpr char kEraserStagingFolderName[] = ".VSETemp";

    // Runs over the transfer folders of a loaded vault. False when something was left for the user.
    static bool recoverVault(VQVault &vault);
};
