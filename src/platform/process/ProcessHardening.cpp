/*
 * Applies both anti-dump settings independently, so a refusal of one does not stop the other, and
 * reads back the kernel's dumpable flag.
 */
#include "platform/process/ProcessHardening.h"

#include "platform/Log.h"

#include <cerrno>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

bool hardenProcess(Error *error)
{
    bool ok = true;
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        const Error made = Error::fromErrno(errno, FileAccess::Write, QStringLiteral("PR_SET_DUMPABLE"));
        VLOG_ERROR(QStringLiteral("Process Error: cant make the process not dumpable: ") + made.toString());
        setError(error, made);
        // The second step still runs after this failure; setError is called once for each failed
        // step.
        ok = false;
    }
    // Soft and hard limits are both zero, and an unprivileged process cannot raise the hard limit
    // again.
    const struct rlimit noCore = {0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0) {
        const Error made = Error::fromErrno(errno, FileAccess::Write, QStringLiteral("RLIMIT_CORE"));
        VLOG_ERROR(QStringLiteral("Process Error: cant turn core files off: ") + made.toString());
        setError(error, made);
        ok = false;
    }
    return ok;
}

bool isProcessDumpable()
{
    // PR_GET_DUMPABLE returns the flag as the call's result, which is 0 when the process is not
    // dumpable.
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0;
}

} // namespace platform
