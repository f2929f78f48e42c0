#pragma once

// The move of the primary vault folder as the settings record it while it is under way: its source
// and its destination, written and flushed to disk before the folder is renamed, forgotten once the
// new place is recorded. A start after a crash at any moment of a move settles a move left under way
// by looking at which of its two places holds the vault. The creation of the primary vault is
// recorded the same way (the vault folder it makes), so that a start after a crash finds what it left.

#include "platform/Error.h"

#include <QLatin1String>
#include <QString>
#include <functional>
#include <optional>

namespace platform {
class Settings;
}

namespace engine {

// Settings keys of a move under way.
inline constexpr QLatin1String kVaultMoveSourceKey{"DefaultVaultMoveSource"};
inline constexpr QLatin1String kVaultMoveDestinationKey{"DefaultVaultMoveDestination"};
// Settings key of a creation of the primary vault under way: the vault folder it makes.
inline constexpr QLatin1String kVaultCreationKey{"DefaultVaultCreation"};

class VaultMoveRecord
{
public:
    struct Move
    {
        QString source;
        QString destination;
    };
    // Where a move left under way put the vault.
    enum class Outcome {
        Source,      // the vault is at the source (the folder never moved, or both places hold one)
        Destination, // the folder moved
        Unknown,     // neither place holds the vault: the record stays for a later start
    };

    explicit VaultMoveRecord(platform::Settings &settings);

    // Records the move and flushes the settings to disk; false (nothing may move) when it is not
    // read back from the file.
    bool record(const Move &move, platform::Error *error = nullptr);
    // Forgets the move; `flushNow` writes the settings to disk at once.
    bool forget(bool flushNow, platform::Error *error = nullptr);
    // Writes the settings and flushes the file and its folder to disk (fsync), as the vault's own
    // files are: what is written survives a power cut once this answers true.
    bool flush(platform::Error *error = nullptr);
    // The move under way, when one is recorded.
    std::optional<Move> pending() const;

    // Records the creation of the vault folder `path` and flushes the settings to disk; false (no
    // vault may be made) when it is not read back from the file.
    bool recordCreation(const QString &path, platform::Error *error = nullptr);
    // Forgets the creation; `flushNow` writes the settings to disk at once.
    bool forgetCreation(bool flushNow, platform::Error *error = nullptr);
    // The vault folder of a creation under way, when one is recorded.
    std::optional<QString> pendingCreation() const;

    // Where the vault is after a move that was left under way: by which place holds a vault.
    static Outcome settle(const Move &move);
    // Whether `path` is a vault folder: a folder (not a link to one) with the vault's key or index.
    static bool holdsVault(const QString &path);

private:
    // Runs `write` on the settings and flushes them; false when the file did not change.
    bool writeChecked(const std::function<void()> &write, platform::Error *error);

    platform::Settings &m_settings;
};

} // namespace engine
