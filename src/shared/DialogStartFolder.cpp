/*
 * Returns documents if it is an existing directory, otherwise home, or QDir::homePath() when home
 * is empty.
 */
#include "shared/DialogStartFolder.h"

#include <QDir>
#include <QFileInfo>

namespace shared {

QString dialogStartFolder(const QString &documents, const QString &home)
{
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return home.isEmpty() ? QDir::homePath() : home;
}

} // namespace shared
