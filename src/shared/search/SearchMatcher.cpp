#include "shared/search/SearchMatcher.h"

#include <QChar>
#include <QList>

namespace shared {

namespace {

// Stands for `?` in a compiled segment; above every code point, so no subject character equals it.
constexpr char32_t kAnyCharacter = 0xFFFFFFFF;

bool isCombiningMark(char32_t character)
{
    switch (QChar::category(character)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

} // namespace

SearchMatcher::SearchMatcher(const QString &searchText)
    : m_searchText(searchText)
{
    // Wildcards are read from the text as typed; only the runs between them are folded, so that a
    // character that folds to `*` or `?` (a full-width asterisk) stays a literal character.
    Segment current;
    QString literal;
    const auto flushLiteral = [&] {
        for (char32_t character : foldedText(literal))
            current.characters.push_back(character);
        literal.clear();
    };
    const auto endSegment = [&] {
        flushLiteral();
        if (!current.characters.empty()) {
            m_minimumLength += qsizetype(current.characters.size());
            compile(current);
            m_segments.push_back(std::move(current));
        }
        current = Segment();
    };
    for (const QChar character : searchText) {
        if (character == u'*') {
            endSegment();
        } else if (character == u'?') {
            flushLiteral();
            current.characters.push_back(kAnyCharacter);
            current.hasWildcard = true;
        } else {
            literal.append(character);
        }
    }
    endSegment();
}

std::vector<char32_t> SearchMatcher::foldedText(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    std::vector<char32_t> folded;
    folded.reserve(size_t(decomposed.size()));
    for (const uint character : decomposed.toUcs4()) {
        if (!isCombiningMark(character))
            folded.push_back(QChar::toCaseFolded(char32_t(character)));
    }
    return folded;
}

bool SearchMatcher::matches(QStringView subject) const
{
    if (m_segments.empty())
        return true;
    const std::vector<char32_t> folded = foldedText(subject);
    if (qsizetype(folded.size()) < m_minimumLength)
        return false;
    // The segments must occur in order without overlapping. Taking each segment's first occurrence
    // after the previous one is always right: every occurrence of a segment has the same length, so
    // the first one leaves the most room for the rest.
    qsizetype position = 0;
    for (const Segment &segment : m_segments) {
        const qsizetype found = find(segment, folded, position);
        if (found < 0)
            return false;
        position = found + qsizetype(segment.characters.size());
    }
    return true;
}

void SearchMatcher::compile(Segment &segment)
{
    const qsizetype length = qsizetype(segment.characters.size());
    if (!segment.hasWildcard) {
        segment.failure.assign(size_t(length), 0);
        qsizetype matched = 0;
        for (qsizetype i = 1; i < length; ++i) {
            while (matched > 0 && segment.characters[size_t(i)] != segment.characters[size_t(matched)])
                matched = segment.failure[size_t(matched - 1)];
            if (segment.characters[size_t(i)] == segment.characters[size_t(matched)])
                ++matched;
            segment.failure[size_t(i)] = matched;
        }
        return;
    }
    const size_t words = size_t((length + 63) / 64);
    segment.wildcardMask.assign(words, 0);
    for (qsizetype i = 0; i < length; ++i) {
        if (segment.characters[size_t(i)] == kAnyCharacter)
            segment.wildcardMask[size_t(i / 64)] |= quint64(1) << (i % 64);
    }
    for (qsizetype i = 0; i < length; ++i) {
        const char32_t character = segment.characters[size_t(i)];
        if (character == kAnyCharacter)
            continue;
        auto [entry, inserted] = segment.masks.try_emplace(character, segment.wildcardMask);
        entry->second[size_t(i / 64)] |= quint64(1) << (i % 64);
    }
}

qsizetype SearchMatcher::find(const Segment &segment, const std::vector<char32_t> &subject, qsizetype from)
{
    if (qsizetype(subject.size()) - from < qsizetype(segment.characters.size()))
        return -1;
    return segment.hasWildcard ? findWithWildcards(segment, subject, from)
                               : findLiteral(segment, subject, from);
}

qsizetype SearchMatcher::findLiteral(const Segment &segment, const std::vector<char32_t> &subject,
                                     qsizetype from)
{
    const qsizetype length = qsizetype(segment.characters.size());
    qsizetype matched = 0;
    for (qsizetype i = from; i < qsizetype(subject.size()); ++i) {
        while (matched > 0 && subject[size_t(i)] != segment.characters[size_t(matched)])
            matched = segment.failure[size_t(matched - 1)];
        if (subject[size_t(i)] == segment.characters[size_t(matched)])
            ++matched;
        if (matched == length)
            return i - length + 1;
    }
    return -1;
}

qsizetype SearchMatcher::findWithWildcards(const Segment &segment, const std::vector<char32_t> &subject,
                                           qsizetype from)
{
    // Shift-and: bit j of the state is set when the first j + 1 characters of the segment end at the
    // current subject character.
    const qsizetype length = qsizetype(segment.characters.size());
    const size_t words = segment.wildcardMask.size();
    const size_t lastWord = size_t((length - 1) / 64);
    const quint64 lastBit = quint64(1) << ((length - 1) % 64);
    std::vector<quint64> state(words, 0);
    for (qsizetype i = from; i < qsizetype(subject.size()); ++i) {
        const auto entry = segment.masks.find(subject[size_t(i)]);
        const std::vector<quint64> &mask =
            entry == segment.masks.end() ? segment.wildcardMask : entry->second;
        quint64 carry = 1; // a match may begin at every character
        for (size_t word = 0; word < words; ++word) {
            const quint64 next = state[word] >> 63;
            state[word] = ((state[word] << 1) | carry) & mask[word];
            carry = next;
        }
        if (state[lastWord] & lastBit)
            return i - length + 1;
    }
    return -1;
}

} // namespace shared
