/*
 * Implements the shared string helpers. The path tests forward to platform::paths, and md5Hash
 * hashes the UTF-8 bytes. escapeForURL percent-escapes byte by byte against a fixed set of allowed
 * characters. The query builders and formatWithArguments build text from these pieces. No function
 * keeps state between calls.
 */
#include "shared/StringAdditions.h"

#include "platform/Paths.h"

#include <QCryptographicHash>

namespace shared {

bool isSubpathOf(const QString &path, const QString &other)
{
    return platform::paths::isSubpath(path, other);
}

QString firstPathComponent(const QString &path)
{
    return platform::paths::firstComponent(path);
}

QString md5Hash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString trimWhiteSpace(const QString &text)
{
    return text.trimmed();
}

static bool isLegalInURL(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The loop stops at the terminating NUL, so a zero byte in the text never matches and is
    // escaped as "%00".
    static const char kLegal[] = "-_.!~*'();/?:@&=+$,";
    for (const char *p = kLegal; *p; ++p) {
        if (*p == c)
            return true;
    }
    return false;
}

QString escapeForURL(const QString &text)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Escaping works on UTF-8 bytes, so a non-ASCII character becomes several escapes: "é" is the
    // bytes 0xC3 0xA9 and gives "%C3%A9".
    const QByteArray utf8 = text.toUtf8();
    QString result;
    result.reserve(utf8.size());
    for (const char c : utf8) {
        if (isLegalInURL(c)) {
            result.append(QLatin1Char(c));
        } else {
            // Cast before shifting, because char may be signed and a negative byte would index
            // outside kHex. For a space, 0x20 gives '%', kHex[2] and kHex[0], which is "%20".
            const auto byte = static_cast<unsigned char>(c);
            result.append(QLatin1Char('%'));
            result.append(QLatin1Char(kHex[byte >> 4]));
            result.append(QLatin1Char(kHex[byte & 0x0f]));
        }
    }
    return result;
}

QString textOfValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("(null)");
    // Booleans are handled before toString(), which would give "true" or "false" instead of "1" or
    // "0".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

QString URLParamsStringWithDictionary(const QList<QPair<QString, QString>> &params)
{
    QStringList pairs;
    pairs.reserve(params.size());
    for (const auto &[key, value] : params)
        pairs.append(escapeForURL(key) + QLatin1Char('=') + escapeForURL(value));
    return pairs.join(QLatin1Char('&'));
}

QString URLParamsStringWithDictionary(const QVariantMap &params)
{
    QList<QPair<QString, QString>> list;
    list.reserve(params.size());
    // QVariantMap iterates in ascending key order, so {b: 2, a: true} gives "a=1&b=2".
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        list.append({it.key(), textOfValue(it.value())});
    return URLParamsStringWithDictionary(list);
}

QString formatWithArguments(const QString &format, const QStringList &arguments)
{
    QString result;
    result.reserve(format.size());
    // `next` counts placeholders used so far. "%@ of %@ %%" with {"3"} gives "3 of (null) %".
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A '%' at the very end, or followed by anything other than '@' or '%', is copied as it
        // is.
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar n = format.at(i + 1);
            if (n == QLatin1Char('@')) {
                result.append(next < arguments.size() ? arguments.at(next) : QStringLiteral("(null)"));
                ++next;
                ++i;
                continue;
            }
            if (n == QLatin1Char('%')) {
                result.append(QLatin1Char('%'));
                ++i;
                continue;
            }
        }
        result.append(c);
    }
    return result;
}

} // namespace shared
