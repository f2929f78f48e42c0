#pragma once

// The user's settings that the shared services read when no settings are passed to them: one
// platform::Settings over the user's configuration file, made on first use.

namespace platform {
class Settings;
}

namespace shared {

platform::Settings &defaultSettings();

} // namespace shared
