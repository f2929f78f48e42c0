#pragma once

// The files a drag names: the local paths of its URI list, in its order, read once per drag. Whether
// the list named anything else too (another machine's address, a web page, a line that is no file URL)
// is kept apart: some places take the files among them, others refuse such a drag whole.

#include <QStringList>

namespace platform {

struct DragFiles
{
    QStringList paths;
    bool othersToo = false;
};

} // namespace platform
