/*
 * Builds predicate trees through static factories and evaluates them in memory. evaluate walks
 * And, Or and Not with short-circuiting, gets each comparison's operand values from the caller's
 * Resolver and passes them to compareOne. compareOne matches text operators against a TextPattern
 * and orders other values through compareValues, which ranks by storage class first and then
 * within the class. likePattern turns a string operand into the escaped LIKE pattern that
 * TextPattern compiles.
 */
#include "store/Predicate.h"

#include "store/ObjectId.h"
#include "store/TextPattern.h"

#include <QDateTime>

namespace store {

namespace {

// The engine's storage classes: no value, numbers, text, data.
int storageClass(const QVariant &v)
{
    // Classes are ranked 0 < 1 < 2 < 3 in compareValues; everything that is not text or bytes
    // counts as a number, including dates, bools and ObjectIds.
    if (!v.isValid() || v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::QString:
        return 2;
    case QMetaType::QByteArray:
        return 3;
    default:
        return 1;
    }
}

double numeric(const QVariant &v)
{
    // Dates become seconds since the epoch with a fraction, e.g. 1500 ms gives 1.5, so they order
    // among plain numbers.
    if (v.typeId() == QMetaType::QDateTime)
        return double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0;
    // An ObjectId orders by its row id alone, ignoring entity and store.
    if (v.canConvert<ObjectId>() && v.typeId() == qMetaTypeId<ObjectId>())
        return double(v.value<ObjectId>().rowId());
    return v.toDouble();
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        // ObjectId counts as an integer, so two ids compare exactly by row id on the integer path.
        return v.typeId() == qMetaTypeId<ObjectId>();
    }
}

qint64 integer(const QVariant &v)
{
    if (v.typeId() == qMetaTypeId<ObjectId>())
        return v.value<ObjectId>().rowId();
    return v.toLongLong();
}

bool isTextOperator(Predicate::Operator op)
{
    switch (op) {
    case Predicate::Operator::Matches:
    case Predicate::Operator::Like:
    case Predicate::Operator::BeginsWith:
    case Predicate::Operator::EndsWith:
    case Predicate::Operator::Contains:
        return true;
    default:
        return false;
    }
}

// Only strings are folded; numbers, data and lists pass through unchanged.
QVariant folded(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return QVariant(v.toString().toCaseFolded());
    return v;
}

} // namespace

Predicate Predicate::comparison(const Expression &left, Operator op, const Expression &right,
                                bool caseInsensitive, Modifier modifier)
{
    Predicate p;
    p.m_kind = Kind::Comparison;
    p.m_op = op;
    p.m_modifier = modifier;
    p.m_caseInsensitive = caseInsensitive;
    p.m_left = std::make_shared<const Expression>(left);
    p.m_right = std::make_shared<const Expression>(right);
    // A constant operand's pattern is compiled once here; for a key path operand compareOne builds
    // one on each comparison.
    if (right.kind() == Expression::Kind::Constant)
        p.m_pattern = p.textPattern(right.value());
    return p;
}

Predicate Predicate::compare(const QString &keyPath, Operator op, const QVariant &value, bool caseInsensitive)
{
    return comparison(Expression::keyPath(keyPath), op, Expression::constant(value), caseInsensitive);
}

Predicate Predicate::any(const QString &keyPath, Operator op, const QVariant &value, bool caseInsensitive)
{
    return comparison(Expression::keyPath(keyPath), op, Expression::constant(value), caseInsensitive,
                      Modifier::Any);
}

Predicate Predicate::andOf(const QList<Predicate> &predicates)
{
    Predicate p;
    p.m_kind = Kind::And;
    p.m_subs = predicates;
    return p;
}

Predicate Predicate::orOf(const QList<Predicate> &predicates)
{
    Predicate p;
    p.m_kind = Kind::Or;
    p.m_subs = predicates;
    return p;
}

Predicate Predicate::notOf(const Predicate &predicate)
{
    Predicate p;
    p.m_kind = Kind::Not;
    p.m_subs = {predicate};
    return p;
}

int Predicate::compareValues(const QVariant &a, const QVariant &b)
{
    const int ca = storageClass(a);
    const int cb = storageClass(b);
    if (ca != cb)
        return ca < cb ? -1 : 1;
    switch (ca) {
    case 0:
        return 0;
    case 1:
        // Two integers compare as qint64, so values above 2^53 that would round to the same double
        // still differ.
        if (isInteger(a) && isInteger(b)) {
            const qint64 x = integer(a), y = integer(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        } else {
            const double x = numeric(a), y = numeric(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case 2: {
        // The engine compares text by its UTF-8 bytes.
        const QByteArray x = a.toString().toUtf8(), y = b.toString().toUtf8();
        // Bytes of the common prefix decide first, then the shorter value sorts first: "ab"
        // against "abc" has an equal prefix and 2 < 3, giving -1.
        const int c = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    default: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        const int c = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    }
}

QString Predicate::likePattern(Operator op, const QString &value)
{
    QString escaped;
    escaped.reserve(value.size() + 2);
    for (QChar c : value) {
        // Backslash, % and _ are escaped so they match only themselves; for Like, * and ? become %
        // and _. Example: Like "a*b?" gives "a%b_", Contains "50%" gives "%50\%%".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            escaped += QLatin1Char('\\');
            escaped += c;
        } else if (op == Operator::Like && c == QLatin1Char('*')) {
            escaped += QLatin1Char('%');
        } else if (op == Operator::Like && c == QLatin1Char('?')) {
            escaped += QLatin1Char('_');
        } else {
            escaped += c;
        }
    }
    // BeginsWith, EndsWith and Contains add an any-run at the open ends; Like and Matches keep the
    // escaped text as is.
    switch (op) {
    case Operator::BeginsWith:
        return escaped + QLatin1Char('%');
    case Operator::EndsWith:
        return QLatin1Char('%') + escaped;
    case Operator::Contains:
        return QLatin1Char('%') + escaped + QLatin1Char('%');
    default:
        return escaped;
    }
}

bool Predicate::likeMatches(const QString &pattern, const QString &subject)
{
    return TextPattern(TextPattern::Kind::Like, pattern, false).matches(subject);
}

std::shared_ptr<const TextPattern> Predicate::textPattern(const QVariant &right) const
{
    // Any other operator, or a non-string operand, has no pattern, and compareOne then reports no
    // match.
    if (!isTextOperator(m_op) || right.typeId() != QMetaType::QString)
        return nullptr;
    if (m_op == Operator::Matches)
        return std::make_shared<const TextPattern>(TextPattern::Kind::Regex, right.toString(),
                                                   m_caseInsensitive);
    return std::make_shared<const TextPattern>(TextPattern::Kind::Like, likePattern(m_op, right.toString()),
                                               m_caseInsensitive);
}

bool Predicate::compareOne(const QVariant &leftValue, const QVariant &rightValue) const
{
    if (isTextOperator(m_op)) {
        // Text against a pattern (which folds case itself): the pattern compiled with the
        // comparison, or for another operand one made here.
        if (leftValue.typeId() != QMetaType::QString || storageClass(rightValue) == 0)
            return false;
        const std::shared_ptr<const TextPattern> pattern = m_pattern ? m_pattern : textPattern(rightValue);
        return pattern && pattern->matches(leftValue.toString());
    }
    // Case folding applies to both sides of the ordering and equality operators, so "ABC" equals
    // "abc" when case-insensitive.
    const QVariant l = m_caseInsensitive ? folded(leftValue) : leftValue;
    const QVariant r = m_caseInsensitive ? folded(rightValue) : rightValue;
    const bool lNull = storageClass(l) == 0;
    const bool rNull = storageClass(r) == 0;
    switch (m_op) {
    case Operator::Equal:
        // Two missing values are equal, and a missing value never equals a present one; NotEqual
        // is the exact negation, so missing != 5 holds.
        return (lNull && rNull) || (!lNull && !rNull && compareValues(l, r) == 0);
    case Operator::NotEqual:
        return !((lNull && rNull) || (!lNull && !rNull && compareValues(l, r) == 0));
    default:
        break;
    }
    // Ordering and In with a missing value are false in both directions.
    if (lNull || rNull)
        return false;
    switch (m_op) {
    case Operator::LessThan:
        return compareValues(l, r) < 0;
    case Operator::LessThanOrEqual:
        return compareValues(l, r) <= 0;
    case Operator::GreaterThan:
        return compareValues(l, r) > 0;
    case Operator::GreaterThanOrEqual:
        return compareValues(l, r) >= 0;
    case Operator::In: {
        // Each member of the right-hand list is folded like the left side; missing members never
        // match.
        const QVariantList list = rightValue.toList();
        for (const QVariant &member : list) {
            const QVariant m = m_caseInsensitive ? folded(member) : member;
            if (storageClass(m) != 0 && compareValues(l, m) == 0)
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool Predicate::evaluate(const Resolver &resolve) const
{
    switch (m_kind) {
    case Kind::And:
        // An empty And is true and an empty Or is false, because the loops never run.
        for (const Predicate &p : m_subs) {
            if (!p.evaluate(resolve))
                return false;
        }
        return true;
    case Kind::Or:
        for (const Predicate &p : m_subs) {
            if (p.evaluate(resolve))
                return true;
        }
        return false;
    case Kind::Not:
        return !m_subs.value(0).evaluate(resolve);
    case Kind::Comparison:
        break;
    }
    auto valueOf = [&](const Expression &e) -> QVariant {
        switch (e.kind()) {
        case Expression::Kind::Constant:
            return e.value();
        case Expression::Kind::KeyPath:
            return resolve(e.path());
        case Expression::Kind::Self:
            // Self asks the resolver with an empty path, which stands for the object itself.
            return resolve(QString());
        }
        return {};
    };
    const QVariant l = valueOf(*m_left);
    const QVariant r = valueOf(*m_right);
    // With Any, the left value is the list from a to-many path; it holds if any element satisfies
    // the comparison, and an empty list gives false.
    if (m_modifier == Modifier::Any) {
        const QVariantList values = l.toList();
        for (const QVariant &v : values) {
            if (compareOne(v, r))
                return true;
        }
        return false;
    }
    return compareOne(l, r);
}

} // namespace store
