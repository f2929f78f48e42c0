/*
 * Turns a QDateTime into "Today", "Yesterday" or the default locale's medium date, comparing local
 * calendar days against the injected clock.
 */
#include "mainwindow/counters/VQDateValueTransformer.h"

#include "mainwindow/counters/DateFormats.h"
#include "shared/Localization.h"

#include <QLocale>

VQDateValueTransformer::VQDateValueTransformer(Now now)
    : m_now(std::move(now))
{}

QString VQDateValueTransformer::transform(const QVariant &value) const
{
    // Only a QDateTime variant is accepted. Other types, even strings holding a date, and invalid
    // dates give a null string.
    if (value.typeId() != QMetaType::QDateTime)
        return {};
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return {};
    // Both sides are taken in local time before their day is compared, so the day boundary is
    // local midnight.
    const QDate day = date.toLocalTime().date();
    const QDate today = m_now().toLocalTime().date();
    if (day == today)
        return todayText();
    if (day == today.addDays(-1))
        return yesterdayText();
    const QLocale locale;
    return locale.toString(day, mainwindow::mediumDateFormat(locale));
}

QString VQDateValueTransformer::todayText()
{
    return shared::localizedString("Today");
}

QString VQDateValueTransformer::yesterdayText()
{
    return shared::localizedString("Yesterday");
}
