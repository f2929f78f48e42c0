/*
 * Formats a QDateTime in local time as the default locale's medium date, a space and its medium
 * time. Non-dates and invalid dates give a null string.
 */
#include "mainwindow/counters/VQFullDateValueTransformer.h"

#include "mainwindow/counters/DateFormats.h"

#include <QDateTime>
#include <QLocale>

QString VQFullDateValueTransformer::transform(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QDateTime)
        return {};
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return {};
    const QLocale locale;
    return locale.toString(date.toLocalTime(), mainwindow::mediumDateFormat(locale) + QLatin1Char(' ') +
                                                   mainwindow::mediumTimeFormat(locale));
}
