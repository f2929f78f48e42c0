#pragma once

// Small pure helpers over strings and lists that the path handling of the vaults, the ignore list,
// the link builder and the analytics tracker share. No state; safe on any thread.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <type_traits>

namespace shared {

// Whether `path` is `other` or lies below it. Whole components are compared literally and
// case-sensitively: /a/b lies below /a but not below /a/bc. Callers pass standardized paths without a
// trailing "/"; an empty `other` contains nothing, "/" contains every path that has a "/".
bool isSubpathOf(const QString &path, const QString &other);

// The first component of `path`: "/" for an absolute path, the leading name for a relative one, the
// path itself when it has no "/".
QString firstPathComponent(const QString &path);

// The MD5 digest of the UTF-8 bytes of `text` as 32 lower-case hexadecimal digits.
QString md5Hash(const QString &text);

// `text` without white space and line ends at both ends.
QString trimWhiteSpace(const QString &text);

// Percent-escapes the UTF-8 bytes of `text` that may not stand in a URL (space, "%", quotation marks,
// "#", "<", ">", brackets, braces, non-ASCII, control characters, ...). Letters, digits, the marks
// "-_.!~*'()" and the reserved characters ";/?:@&=+$," stay as they are.
QString escapeForURL(const QString &text);

// A value as the program writes it into texts and queries: numbers and strings as text, a boolean as
// "1" or "0", an invalid or null value as "(null)".
QString textOfValue(const QVariant &value);

// A URL query string: "key=value" pairs, key and value each escaped by escapeForURL(), joined with "&"
// in the order given (a map: in the map's key order). Empty input gives the empty string.
QString URLParamsStringWithDictionary(const QList<QPair<QString, QString>> &params);
QString URLParamsStringWithDictionary(const QVariantMap &params);

// Replaces the placeholders "%@" of `format`, in order, by `arguments`, in one pass: an argument is
// data and is never scanned for placeholders itself. A placeholder without an argument becomes "(null)";
// "%%" stands for one "%".
QString formatWithArguments(const QString &format, const QStringList &arguments);

// The concatenation, in element order, of the lists that `block(element, index, &stop)` returns.
// Setting `stop` to true ends the walk after the current element's list has been added.
template<typename T, typename Block> auto flatMap(const QList<T> &list, Block &&block)
{
    using Result = std::remove_cvref_t<std::invoke_result_t<Block &, const T &, qsizetype, bool *>>;
    Result result;
    bool stop = false;
    for (qsizetype index = 0; index < list.size() && !stop; ++index)
        result.append(block(list.at(index), index, &stop));
    return result;
}

} // namespace shared
