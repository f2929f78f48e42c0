#pragma once

// What the application's menus and its lock need of the import of the previous version's files.

#include <QString>

class MigrationCommands
{
public:
    virtual ~MigrationCommands() = default;

    virtual bool isVelmo1DataPresent() const = 0;
    virtual bool isQuarnestDataPresent() const = 0;
    // The previous product's name(s) for the menu item's title.
    virtual QString velmo1Name() const = 0;
    virtual void migrateFromVelmo1IfNeeded() = 0;
    // The application locked: no file may leave its old hiding place until the next import.
    virtual void applicationDidLock() = 0;
    // The application unlocked.
    virtual void applicationDidUnlock() = 0;
    // Once a start, after the unlock, with no offer on screen: takes up, whole, an import of this
    // program cut short (its data file as that import left it), and deletes a data file whose every
    // record is imported already (a power cut can bring back the one an import deleted).
    virtual void settleImportedDataFiles() = 0;
};
