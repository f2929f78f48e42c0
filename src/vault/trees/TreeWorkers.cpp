/*
 * Sizes each tree run's worker pool from the core count, and its waiting-file bound from that.
 */
#include "vault/trees/TreeWorkers.h"

#include <QThread>
#include <algorithm>

namespace vault {

int treeWorkerCount()
{
    static const int count = std::clamp(QThread::idealThreadCount(), 2, 8);
    return count;
}

int treePendingFileLimit()
{
    return treeWorkerCount() * 8;
}

} // namespace vault
