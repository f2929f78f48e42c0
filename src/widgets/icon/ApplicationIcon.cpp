/*
 * Answers the themed icon when the theme has one, else the bundled SVG resource.
 */
#include "widgets/icon/ApplicationIcon.h"

#include <QString>

namespace widgets {

QIcon applicationIcon()
{
    return QIcon::fromTheme(QStringLiteral("velmo"), QIcon(QStringLiteral(":/icons/velmo.svg")));
}

} // namespace widgets
