#pragma once

// The end of a process that cannot wait for its workers: it ends at once, as a kill would end it, once
// the log's lines are written. No destructor and no exit handler runs, so a worker still running finds
// nothing it uses freed under it; what it leaves is settled by the recovery of the next start.

namespace platform {

[[noreturn]] void endProcessAtOnce(int status);

} // namespace platform
