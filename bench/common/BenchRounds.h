#pragma once

// Rounds of a benchmark on a machine shared with other work: a pass and its reference run one right
// after the other, round after round, and each figure is told as the median of its rounds with the
// least and the most of them, so that the noise of one moment falls on both sides of a ratio and
// shows in its spread rather than in its value.

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <vector>

namespace bench {

// "--rounds N" (or "--rounds=N") taken out of `arguments`; `fallback` when it is not there, 0 when
// its value is not a whole number above 0.
int takeRounds(QStringList &arguments, int fallback);

// The median of some values (the mean of the middle two for an even count), the least and the most;
// all three NaN for no values.
struct Spread
{
    double median;
    double min;
    double max;
};
Spread spreadOf(std::vector<double> values);

// Runs `rounds` rounds of `steps` (a pass and its reference, or a pass alone). Each round runs every
// step once, starting one step further than the round before, so that no step always runs first on a
// machine the other has just loaded or warmed; `roundDone` (when given) runs after each round, where
// the round's ratios are taken. Stops at the first step or `roundDone` that returns false; true when
// all ran.
bool interleave(int rounds, const std::vector<std::function<bool()>> &steps,
                const std::function<bool()> &roundDone = {});

// The figures of the rounds by name, printed in the order they were first added.
class RoundFigures
{
public:
    // One round's value of `name`.
    void add(const QByteArray &name, double value);
    // The ratio of two of the latest round's values (added before), as a figure of its own.
    void addRatio(const QByteArray &name, const QByteArray &numerator, const QByteArray &denominator);
    Spread spread(const QByteArray &name) const;
    // For every figure "name: median", "name-min: least" and "name-max: most".
    void print() const;

private:
    const std::vector<double> *values(const QByteArray &name) const;

    std::vector<std::pair<QByteArray, std::vector<double>>> m_figures;
};

} // namespace bench
