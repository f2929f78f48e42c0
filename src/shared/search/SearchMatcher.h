#pragma once

// The search of the lists: whether a text (an item's origin path, a note's title or plain body) holds
// what the user typed into a search field. The typed text is data: every character stands for itself
// except `*` (any run of characters, also none) and `?` (exactly one character); backslashes, percent
// signs, quotes, apostrophes and NUL are ordinary characters. Both sides are compared folded: case and
// diacritics are ignored (foldedText()). The text may occur anywhere in the subject, as if `*` stood
// before and after it; an empty text matches everything.
//
// The typed text is compiled once; each subject is then read once, front to back, with no
// backtracking: O(n + m) for a text without `?`, O(n * ceil(s / 64)) for one with it (n the subject,
// m the text, s its longest run between two `*`). Immutable after construction; safe on any thread.

#include <QString>
#include <QStringView>
#include <unordered_map>
#include <vector>

namespace shared {

class SearchMatcher
{
public:
    explicit SearchMatcher(const QString &searchText = QString());

    // The text as the user typed it.
    const QString &searchText() const { return m_searchText; }
    // Whether every subject matches (an empty text, or one of `*` alone).
    bool matchesEverything() const { return m_segments.empty(); }

    bool matches(QStringView subject) const;

    // `text` as the search compares it: compatibility-decomposed (NFKD), without combining marks,
    // case-folded, one code point per character.
    static std::vector<char32_t> foldedText(QStringView text);

private:
    // A run of the text between two `*`, matched as one piece.
    struct Segment
    {
        std::vector<char32_t> characters; // kAnyCharacter for `?`
        bool hasWildcard = false;
        std::vector<qsizetype> failure;                           // without `?`: the KMP table
        std::unordered_map<char32_t, std::vector<quint64>> masks; // with `?`: shift-and masks
        std::vector<quint64> wildcardMask;                        // with `?`: bits of the `?`s
    };

    // Where `segment` first occurs in `subject` at or after `from`, or -1.
    static qsizetype find(const Segment &segment, const std::vector<char32_t> &subject, qsizetype from);
    static qsizetype findLiteral(const Segment &segment, const std::vector<char32_t> &subject,
                                 qsizetype from);
    static qsizetype findWithWildcards(const Segment &segment, const std::vector<char32_t> &subject,
                                       qsizetype from);
    static void compile(Segment &segment);

    QString m_searchText;
    std::vector<Segment> m_segments;
    qsizetype m_minimumLength = 0;
};

} // namespace shared
