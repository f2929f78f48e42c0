/*
 * Hands out one static platform::Settings, built at first call and shared afterwards.
 */
#include "shared/DefaultSettings.h"

#include "platform/Settings.h"

namespace shared {

platform::Settings &defaultSettings()
{
    static platform::Settings settings;
    return settings;
}

} // namespace shared
