#pragma once

// A predicate tree built in code: comparisons of expressions (constants, key paths, the object
// itself) joined by AND, OR and NOT. Values are never pasted into SQL: the store binds every
// constant, and checks every key path against the model. The same tree is evaluated in memory for
// objects whose changes are not saved yet, with the store's semantics (values compare as the
// engine compares them: no value < numbers and dates < text < data).

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace store {

class TextPattern;

class Expression
{
public:
    enum class Kind { Constant, KeyPath, Self };

    static Expression constant(const QVariant &value) { return Expression(Kind::Constant, value, {}); }
    static Expression keyPath(const QString &path) { return Expression(Kind::KeyPath, {}, path); }
    static Expression self() { return Expression(Kind::Self, {}, {}); }

    Kind kind() const { return m_kind; }
    const QVariant &value() const { return m_value; }
    const QString &path() const { return m_path; }

private:
    Expression(Kind kind, QVariant value, QString path)
        : m_kind(kind)
        , m_value(std::move(value))
        , m_path(std::move(path))
    {}
    Kind m_kind;
    QVariant m_value;
    QString m_path;
};

class Predicate
{
public:
    enum class Kind { Comparison, And, Or, Not };
    enum class Operator {
        LessThan,
        LessThanOrEqual,
        GreaterThan,
        GreaterThanOrEqual,
        Equal,
        NotEqual,
        Matches, // the whole string matches a regular expression
        Like,    // wildcards * (any run) and ? (one character)
        BeginsWith,
        EndsWith,
        Contains,
        In, // the right side is a constant list
    };
    enum class Modifier { Direct, Any };

    static Predicate comparison(const Expression &left, Operator op, const Expression &right,
                                bool caseInsensitive = false, Modifier modifier = Modifier::Direct);
    // Shorthand: `keyPath op value`.
    static Predicate compare(const QString &keyPath, Operator op, const QVariant &value,
                             bool caseInsensitive = false);
    // Shorthand: ANY `keyPath op value`, for key paths through a to-many relationship.
    static Predicate any(const QString &keyPath, Operator op, const QVariant &value,
                         bool caseInsensitive = false);
    static Predicate andOf(const QList<Predicate> &predicates);
    static Predicate orOf(const QList<Predicate> &predicates);
    static Predicate notOf(const Predicate &predicate);

    Kind kind() const { return m_kind; }
    Operator op() const { return m_op; }
    Modifier modifier() const { return m_modifier; }
    bool caseInsensitive() const { return m_caseInsensitive; }
    const Expression &left() const { return *m_left; }
    const Expression &right() const { return *m_right; }
    const QList<Predicate> &subpredicates() const { return m_subs; }

    // Gives the value of a key path (or of the object itself for an empty path) of the evaluated
    // object: a single value, or for a path through a to-many relationship the list of values.
    using Resolver = std::function<QVariant(const QString &keyPath)>;
    bool evaluate(const Resolver &resolve) const;

    // Total order of values as the engine orders them; used for sorting and comparisons in memory.
    static int compareValues(const QVariant &a, const QVariant &b);
    // The LIKE pattern (with \ as escape character) for a string operand of a LIKE-family operator.
    static QString likePattern(Operator op, const QString &value);
    // Whether `subject` matches the LIKE pattern made by likePattern (case-sensitively).
    static bool likeMatches(const QString &pattern, const QString &subject);

    // An empty AND: true for every object.
    Predicate() = default;

private:
    bool compareOne(const QVariant &left, const QVariant &right) const;
    // The text pattern of a LIKE-family or MATCHES comparison with `right` as operand.
    std::shared_ptr<const TextPattern> textPattern(const QVariant &right) const;

    Kind m_kind = Kind::And;
    Operator m_op = Operator::Equal;
    Modifier m_modifier = Modifier::Direct;
    bool m_caseInsensitive = false;
    std::shared_ptr<const Expression> m_left;
    std::shared_ptr<const Expression> m_right;
    // Compiled when the comparison is made, for a constant string operand of a text operator.
    std::shared_ptr<const TextPattern> m_pattern;
    QList<Predicate> m_subs;
};

} // namespace store
