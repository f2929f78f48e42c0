#include "VQPathCryptor.h"

#include <QList>
#include <QStringView>

namespace {

// The characters of `string` as slices: a valid surrogate pair is one slice of two units, every
// other unit (including a lone surrogate) a slice of one.
QList<QStringView> characters(QStringView string)
{
    QList<QStringView> slices;
    slices.reserve(string.size());
    for (qsizetype i = 0; i < string.size();) {
        const qsizetype length =
            (string[i].isHighSurrogate() && i + 1 < string.size() && string[i + 1].isLowSurrogate()) ? 2 : 1;
        slices.append(string.sliced(i, length));
        i += length;
    }
    return slices;
}

} // namespace

QString VQPathCryptor::encodeString(const QString &string)
{
    const QList<QStringView> slices = characters(string);
    const qsizetype n = slices.size();
    if (n < 2)
        return string;
    QString result;
    result.reserve(string.size());
    qsizetype i = 0;
    for (; i + 1 < n; i += 2) {
        result.append(slices[i + 1]);
        result.append(slices[i]);
    }
    if (i < n)
        result.append(slices[i]);
    return result;
}

QString VQPathCryptor::encodePath(const QString &path)
{
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString result = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString &component : components) {
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('/')))
            result.append(QLatin1Char('/'));
        result.append(encodeString(component));
    }
    return result;
}
