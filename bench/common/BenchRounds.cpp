/*
 * Turns repeated measurements into figures. takeRounds reads the round count from the arguments.
 * interleave runs the timed steps in a turn that rotates each round. RoundFigures keeps each named
 * value per round, derives in-round ratios and prints each figure through spreadOf as median,
 * least and most. Figures sit in a vector of name and values pairs that is searched in order, so
 * printing follows the order of first add.
 */
#include "BenchRounds.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cmath>

namespace bench {

int takeRounds(QStringList &arguments, int fallback)
{
    const QString flag = QStringLiteral("--rounds");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString value;
        // Only the first flag found is taken. A bare "--rounds" as the last argument matches
        // neither form, so it stays in the list and `fallback` comes back.
        if (arguments.at(i) == flag && i + 1 < arguments.size()) {
            value = arguments.at(i + 1);
            arguments.remove(i, 2);
        } else if (arguments.at(i).startsWith(flag + QLatin1Char('='))) {
            value = arguments.at(i).mid(flag.size() + 1);
            arguments.remove(i);
        } else {
            continue;
        }
        bool ok = false;
        const int rounds = value.toInt(&ok);
        // A value that is present but not a whole number above 0 still takes the flag out and
        // yields 0, which the callers treat as a usage error.
        return ok && rounds > 0 ? rounds : 0;
    }
    return fallback;
}

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {NAN, NAN, NAN};
    std::sort(values.begin(), values.end());
    // For {4, 1, 3, 2}, sorted to {1, 2, 3, 4}, middle is 2 and the median is (2 + 3) / 2 = 2.5.
    const size_t middle = values.size() / 2;
    const double median = values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    return {median, values.front(), values.back()};
}

bool interleave(int rounds, const std::vector<std::function<bool()>> &steps,
                const std::function<bool()> &roundDone)
{
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < steps.size(); ++i) {
            // With two steps, round 0 runs steps 0 then 1 and round 1 runs 1 then 0. An empty
            // `steps` skips this loop, so the modulo never divides by zero.
            if (!steps[(size_t(round) + i) % steps.size()]())
                return false;
        }
        if (roundDone && !roundDone())
            return false;
    }
    return true;
}

void RoundFigures::add(const QByteArray &name, double value)
{
    for (auto &[figure, values] : m_figures) {
        if (figure == name) {
            values.push_back(value);
            return;
        }
    }
    m_figures.push_back({name, {value}});
}

void RoundFigures::addRatio(const QByteArray &name, const QByteArray &numerator,
                            const QByteArray &denominator)
{
    const std::vector<double> *top = values(numerator);
    const std::vector<double> *bottom = values(denominator);
    // back() pairs the latest value of each figure, so the ratio belongs to one round only when
    // both figures were added in that round.
    add(name, top && bottom ? top->back() / bottom->back() : NAN);
}

Spread RoundFigures::spread(const QByteArray &name) const
{
    const std::vector<double> *found = values(name);
    return spreadOf(found ? *found : std::vector<double>{});
}

void RoundFigures::print() const
{
    for (const auto &[name, values] : m_figures) {
        const Spread figure = spreadOf(values);
        bench::print(name.constData(), figure.median);
        bench::print(QByteArray(name + "-min").constData(), figure.min);
        bench::print(QByteArray(name + "-max").constData(), figure.max);
    }
}

const std::vector<double> *RoundFigures::values(const QByteArray &name) const
{
    // The returned pointer points into m_figures and stays valid only until add pushes a new name.
    for (const auto &[figure, values] : m_figures) {
        if (figure == name)
            return &values;
    }
    return nullptr;
}

} // namespace bench
