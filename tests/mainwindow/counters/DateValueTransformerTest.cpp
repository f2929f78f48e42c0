/*
 * Checks the two date transformers. The relative one takes a clock function and names today's and
 * yesterday's local calendar days; for other days it gives the locale's medium date. The full one
 * always gives the medium date and time. Both give a null string for anything that is not a valid
 * date-time. The fixture sets the default locale to US English before each test and puts the
 * earlier one back afterwards, so every expected string depends on that SetUp and TearDown pair.
 */
#include "TestSupport.h"
#include "mainwindow/counters/VQDateValueTransformer.h"
#include "mainwindow/counters/VQFullDateValueTransformer.h"

#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// A QDateTime built from only a date and a time is in local time, so the tests' "today" is the
// machine's local day.
QDateTime local(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

// Dates are read in the default locale of the moment; these tests use US English.
class DateTransformerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QLocale() constructs the current default, so this copy is what TearDown restores.
        saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(saved); }

    QLocale saved;
};

// Today and yesterday by the local calendar day, across midnight and the year; other days as the
// medium date; what is not a date gives nothing.
TEST_F(DateTransformerTest, RelativeDatesAcrossMidnightAndTheYear)
{
    // Each case gives its own fixed "now" for the clock lambda, the input value and the expected
    // text; a null QString means no text at all.
    struct Case
    {
        const char *name;
        QDateTime now;
        QVariant value;
        QString text;
    };
    // Thirty seconds past midnight: a value one second before midnight is only 31 seconds earlier,
    // yet it is "Yesterday". The transformer compares calendar days, not 24-hour spans.
    const QDateTime justAfterMidnight = local(2026, 12, 14, 0, 0, 30);
    // Ten seconds into the first day of a year, so "Yesterday" and the medium dates must cross the
    // year boundary.
    const QDateTime newYear = local(2027, 1, 1, 0, 0, 10);
    const Case cases[] = {
        {"midnight today", justAfterMidnight, local(2026, 12, 14, 0, 0, 0), QStringLiteral("Today")},
        {"a second before midnight", justAfterMidnight, local(2026, 12, 13, 23, 59, 59),
         QStringLiteral("Yesterday")},
        {"the start of the day before", justAfterMidnight, local(2026, 12, 13, 0, 0, 0),
         QStringLiteral("Yesterday")},
        {"two days ago", justAfterMidnight, local(2026, 12, 12, 23, 59, 59), QStringLiteral("Dec 12, 2026")},
        {"late today", local(2026, 12, 14, 23, 59, 59), local(2026, 12, 14, 0, 0, 1),
         QStringLiteral("Today")},
        {"new year's eve seen on new year's day", newYear, local(2026, 12, 31, 23, 59, 59),
         QStringLiteral("Yesterday")},
        {"the day before new year's eve", newYear, local(2026, 12, 30, 12, 0, 0),
         QStringLiteral("Dec 30, 2026")},
        {"a year ago today", newYear, local(2026, 1, 1, 0, 0, 10), QStringLiteral("Jan 1, 2026")},
        {"tomorrow", justAfterMidnight, local(2026, 12, 15, 9, 0, 0), QStringLiteral("Dec 15, 2026")},
        {"not a date", justAfterMidnight, QVariant(QStringLiteral("2026-12-14")), QString()},
        {"nothing", justAfterMidnight, QVariant(), QString()},
        {"an invalid date", justAfterMidnight, QVariant(QDateTime()), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures the case by reference, and a new transformer per case gives each
        // case its own clock.
        VQDateValueTransformer transformer([&] { return c.now; });
        const QString text = transformer.transform(c.value);
        EXPECT_EQ(text, c.text);
        // EXPECT_EQ on QString treats null and empty as equal, so null-ness is compared on its
        // own: a non-date gives a null string, not an empty one.
        EXPECT_EQ(text.isNull(), c.text.isNull());
    }
}

// The same moment in another time zone is judged by its local day.
TEST_F(DateTransformerTest, JudgesTheLocalDay)
{
    const QDateTime now = local(2026, 12, 14, 12, 0, 0);
    VQDateValueTransformer transformer([&] { return now; });
    // The same instant expressed in UTC must still count as today, because the day is taken in
    // local time.
    EXPECT_EQ(transformer.transform(now.toUTC()), QStringLiteral("Today"));
    // Kiritimati runs at UTC+14, so its wall-clock date can differ from the local one; the result
    // must still follow the local day.
    EXPECT_EQ(transformer.transform(now.addDays(-1).toTimeZone(QTimeZone("Pacific/Kiritimati"))),
              QStringLiteral("Yesterday"));
}

// The full form: medium date and medium time, never relative; the locale's own words and order.
TEST_F(DateTransformerTest, FullDateIsTheMediumDateAndTime)
{
    VQFullDateValueTransformer transformer;
    const QDateTime moment = local(2026, 12, 14, 16, 37, 29);
    EXPECT_EQ(transformer.transform(moment), QStringLiteral("Dec 14, 2026 4:37:29 PM"));
    // With the current time as input, the full form must still give no relative word.
    EXPECT_EQ(transformer.transform(QDateTime::currentDateTime()).contains(QStringLiteral("Today")), false);
    EXPECT_TRUE(transformer.transform(QStringLiteral("now")).isNull());
    EXPECT_TRUE(transformer.transform(QDateTime()).isNull());

    // The full transformer was built before this switch, so the German result shows that the
    // locale is read when transform is called.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(transformer.transform(moment), QStringLiteral("14. Dez. 2026 16:37:29"));
    // Thirty days later is neither today nor yesterday, so the relative form falls back to the
    // German medium date.
    VQDateValueTransformer relative([&] { return moment.addDays(30); });
    EXPECT_EQ(relative.transform(moment), QStringLiteral("14. Dez. 2026"));
}

} // namespace
