#include "store/TextPattern.h"

namespace store {

namespace {

// Wildcard tokens: values no code point has.
constexpr char32_t kAnyRun = 0xFFFFFFFFu;
constexpr char32_t kOne = 0xFFFFFFFEu;
constexpr size_t kNone = size_t(-1);

// The code point at `i` and its length in UTF-16 units; a lone surrogate stands for itself.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype *length)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *length = 1;
    return c.unicode();
}

} // namespace

TextPattern::TextPattern(Kind kind, const QString &pattern, bool caseInsensitive)
    : m_kind(kind)
    , m_caseInsensitive(caseInsensitive)
{
    if (kind == Kind::Regex) {
        m_regex = QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                     caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                     : QRegularExpression::NoPatternOption);
        m_regex.optimize(); // compiled now, not on the first match
        return;
    }
    const QString text = caseInsensitive ? pattern.toCaseFolded() : pattern;
    m_tokens.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 0;
        const char32_t c = codePointAt(text, i, &length);
        i += length;
        if (c == U'\\' && i < text.size()) {
            m_tokens.push_back(codePointAt(text, i, &length));
            i += length;
        } else if (c == U'%') {
            if (m_tokens.empty() || m_tokens.back() != kAnyRun)
                m_tokens.push_back(kAnyRun);
        } else if (c == U'_') {
            m_tokens.push_back(kOne);
        } else {
            m_tokens.push_back(c);
        }
    }
}

bool TextPattern::matches(const QString &subject) const
{
    if (m_kind == Kind::Regex)
        return m_regex.isValid() && m_regex.match(subject).hasMatch();
    if (m_caseInsensitive)
        return likeMatches(subject.toCaseFolded());
    return likeMatches(subject);
}

// Wildcard matching that goes back only to the last any-run: linear for most patterns, at worst
// the product of the two lengths, never recursive.
bool TextPattern::likeMatches(QStringView subject) const
{
    const size_t count = m_tokens.size();
    size_t p = 0;
    qsizetype s = 0;
    size_t runToken = kNone; // the last any-run seen, and where in the subject it stands
    qsizetype runStart = 0;
    while (s < subject.size()) {
        if (p < count && m_tokens[p] == kAnyRun) {
            runToken = p++;
            runStart = s;
            continue;
        }
        qsizetype length = 0;
        const char32_t c = codePointAt(subject, s, &length);
        if (p < count && (m_tokens[p] == kOne || m_tokens[p] == c)) {
            ++p;
            s += length;
            continue;
        }
        if (runToken == kNone)
            return false;
        // Let the last any-run take one more character and try again after it.
        codePointAt(subject, runStart, &length);
        runStart += length;
        s = runStart;
        p = runToken + 1;
    }
    while (p < count && m_tokens[p] == kAnyRun)
        ++p;
    return p == count;
}

} // namespace store
