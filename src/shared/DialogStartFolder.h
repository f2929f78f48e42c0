#pragma once

// Where a file dialog that proposes the user's documents opens: QFileDialog falls back on the folder the
// program was started from when it is given a folder that does not exist.

#include <QString>

namespace shared {

// `documents` when it is a folder, else `home` ($HOME when empty).
QString dialogStartFolder(const QString &documents, const QString &home = QString());

} // namespace shared
