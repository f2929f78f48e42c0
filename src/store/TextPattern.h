#pragma once

// A compiled text pattern of a predicate: a LIKE pattern (% any run, _ one character, \ escapes the
// next character) or a regular expression that must match the whole subject. It is the store's one
// matcher: the SQL functions and the in-memory evaluation both use it, so that saved and unsaved
// objects match alike (characters outside the basic plane count as one, NUL is an ordinary
// character, patterns have no length limit). Compiled once, then only read, from any thread.

#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <vector>

namespace store {

class TextPattern
{
public:
    enum class Kind { Like, Regex };

    // With `caseInsensitive`, pattern and subjects are compared case-folded (QString::toCaseFolded).
    TextPattern(Kind kind, const QString &pattern, bool caseInsensitive);

    Kind kind() const { return m_kind; }
    bool caseInsensitive() const { return m_caseInsensitive; }
    // False for a regular expression that does not compile; such a pattern matches nothing.
    bool isValid() const { return m_kind == Kind::Like || m_regex.isValid(); }
    bool matches(const QString &subject) const;

private:
    bool likeMatches(QStringView subject) const;

    Kind m_kind;
    bool m_caseInsensitive;
    std::vector<char32_t> m_tokens; // Like: code points and the two wildcards
    QRegularExpression m_regex;
};

} // namespace store
