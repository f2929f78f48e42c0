// The rounds of the benchmarks: what a figure's median and spread are, who goes first in each round,
// and the "--rounds" flag.

#include "BenchRounds.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// The fourth case shows that one outlier moves the most but not the median: sorted {1, 1, 1, 1, 9}
// has median 1.
TEST(BenchRounds, SpreadIsTheMedianWithTheLeastAndTheMost)
{
    const struct
    {
        std::vector<double> values;
        bench::Spread expected;
    } cases[] = {
        {{1.23}, {1.23, 1.23, 1.23}},
        {{0.9, 0.62, 1.1}, {0.9, 0.62, 1.1}},
        {{4, 1, 3, 2}, {2.5, 1, 4}},
        {{1, 1, 1, 9, 1}, {1, 1, 9}},
    };
    for (const auto &c : cases) {
        const bench::Spread spread = bench::spreadOf(c.values);
        EXPECT_DOUBLE_EQ(spread.median, c.expected.median);
        EXPECT_DOUBLE_EQ(spread.min, c.expected.min);
        EXPECT_DOUBLE_EQ(spread.max, c.expected.max);
    }
    // An empty vector gives NaN, which is checked with isnan because NaN never compares equal, not
    // even to itself.
    EXPECT_TRUE(std::isnan(bench::spreadOf({}).median));
}

TEST(BenchRounds, PassAndReferenceTakeTurnsAtGoingFirst)
{
    std::string order;
    const auto step = [&order](char name) {
        return [&order, name] {
            order += name;
            return true;
        };
    };
    // Four rounds of two steps: rounds 0 and 2 start with p, rounds 1 and 3 start with r, and
    // roundDone appends '|' after each round.
    EXPECT_TRUE(bench::interleave(4, {step('p'), step('r')}, [&] {
        order += '|';
        return true;
    }));
    EXPECT_EQ(order, "pr|rp|pr|rp|");

    order.clear();
    // The second step fails in round 0, so interleave returns at once and never starts rounds 1
    // and 2, which leaves "px".
    EXPECT_FALSE(bench::interleave(3, {step('p'), [&] {
                                           order += 'x';
                                           return false;
                                       }}));
    EXPECT_EQ(order, "px");
}

TEST(BenchRounds, RatiosAreTakenWithinTheirRound)
{
    bench::RoundFigures figures;
    const double pass[] = {2, 9, 3};
    const double reference[] = {1, 10, 1};
    // The ratios per round are 2/1 = 2, 9/10 = 0.9 and 3/1 = 3, so their median is 2. Dividing the
    // medians instead (3 over 1) would give 3.
    for (int round = 0; round < 3; ++round) {
        figures.add("pass", pass[round]);
        figures.add("reference", reference[round]);
        figures.addRatio("ratio", "pass", "reference");
    }
    const bench::Spread ratio = figures.spread("ratio");
    EXPECT_DOUBLE_EQ(ratio.median, 2);
    EXPECT_DOUBLE_EQ(ratio.min, 0.9);
    EXPECT_DOUBLE_EQ(ratio.max, 3);
    // A name that was never added gives NaN rather than failing.
    EXPECT_TRUE(std::isnan(figures.spread("unknown").median));
}

TEST(BenchRounds, RoundsFlagIsTakenOutOfTheArguments)
{
    // The fallback is 3. Without the flag the arguments stay as they are. "0" and "many" both
    // yield 0, yet the flag and its value are still removed.
    const struct
    {
        QStringList arguments;
        int expected;
        QStringList left;
    } cases[] = {
        {{u"bench"_s, u"/tmp"_s, u"ab"_s}, 3, {u"bench"_s, u"/tmp"_s, u"ab"_s}},
        {{u"bench"_s, u"--rounds"_s, u"7"_s, u"/tmp"_s}, 7, {u"bench"_s, u"/tmp"_s}},
        {{u"bench"_s, u"/tmp"_s, u"--rounds=4"_s}, 4, {u"bench"_s, u"/tmp"_s}},
        {{u"bench"_s, u"--rounds"_s, u"0"_s}, 0, {u"bench"_s}},
        {{u"bench"_s, u"--rounds"_s, u"many"_s}, 0, {u"bench"_s}},
    };
    for (const auto &c : cases) {
        QStringList arguments = c.arguments;
        // The joined arguments are streamed so that a failure names its case.
        EXPECT_EQ(bench::takeRounds(arguments, 3), c.expected) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(arguments, c.left);
    }
}

} // namespace
