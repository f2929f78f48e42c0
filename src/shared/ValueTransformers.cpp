/*
 * Turns bound list values into display text: a byte count goes to TKFileSizer's size text, read as
 * unsigned when stored unsigned and otherwise as a signed number, and a string path goes to
 * platform::paths::parent.
 */
#include "shared/ValueTransformers.h"

#include "platform/Paths.h"
#include "shared/TKFileSizer.h"

namespace shared {

QString nodeSizeToString(const QVariant &value)
{
    quint64 size = 0;
    if (value.isValid()) {
        bool ok = false;
        switch (value.typeId()) {
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            size = value.toULongLong(&ok);
            break;
        default: {
            const qlonglong signedSize = value.toLongLong(&ok);
            // Signed and other types: -5, 0 or a non-numeric string all give 0; the string "12"
            // gives 12.
            size = ok && signedSize > 0 ? quint64(signedSize) : 0;
            break;
        }
        }
        if (!ok)
            size = 0;
    }
    return TKFileSizer::displayItemSizeFromSize(size);
}

QString pathToParentPath(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return {};
    return platform::paths::parent(value.toString());
}

} // namespace shared
