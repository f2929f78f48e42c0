/*
 * Restores the previous version's hidden names. Reversing the base name is its own inverse, so the
 * same call that hid a name brings it back. The path walk applies it to each component that
 * directly follows a hiding folder.
 */
#include "shell/migration/BaseVelmoLogic.h"

#include <QList>
#include <algorithm>

namespace {
const QString kHidingFolderName = QStringLiteral(".SYS_INDEX");

QString reversedByCodePoint(const QString &text)
{
    QList<uint> codePoints = text.toUcs4();
    std::reverse(codePoints.begin(), codePoints.end());
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
}
} // namespace

QString BaseVelmoLogic::encryptFileName(const QString &name)
{
    // The platform's path rules: the extension is what follows the last dot, unless that dot begins
    // the name or ends it.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Example: ".bashrc" (dot at index 0) and "notes." (dot at the end) are reversed whole, since
    // neither has an extension.
    if (dot <= 0 || dot == name.size() - 1)
        return reversedByCodePoint(name);
    return reversedByCodePoint(name.left(dot)) + QLatin1Char('.') + name.mid(dot + 1);
}

QString BaseVelmoLogic::constructOriginalFullFileName(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'));
    QStringList kept;
    kept.reserve(components.size());
    bool reverseNext = false;
    for (const QString &component : components) {
        // The hiding folder itself is dropped. Splitting "/a/.SYS_INDEX/setoN" gives an empty
        // first component, which join keeps, so the result is "/a/Notes".
        if (component == kHidingFolderName) {
            reverseNext = true;
            continue;
        }
        kept.append(reverseNext ? encryptFileName(component) : component);
        reverseNext = false;
    }
    return kept.join(QLatin1Char('/'));
}
