#pragma once

// Keeps the secrets of this process out of the reach of dumps: the process is made not dumpable (no core
// file, no attaching by other processes of the user, /proc entries that only root and the process
// itself may read) and its core file limit is set to zero. Called first thing in main().

#include "platform/Error.h"

namespace platform {

// Applies both settings; false (logged, and in `error`) when the system refused one of them.
bool hardenProcess(Error *error = nullptr);

// Whether the process may be dumped (the kernel's dumpable flag); for checks and tests.
bool isProcessDumpable();

} // namespace platform
