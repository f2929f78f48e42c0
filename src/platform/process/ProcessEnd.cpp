/*
 * Flushes the log, then leaves through _exit, skipping all cleanup.
 */
#include "platform/process/ProcessEnd.h"

#include "platform/Log.h"

#include <unistd.h>

namespace platform {

void endProcessAtOnce(int status)
{
    Log::flush();
    ::_exit(status);
}

} // namespace platform
