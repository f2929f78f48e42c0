#pragma once

// The medium date and time styles of a locale, which Qt does not name: the long date without the
// weekday and with abbreviated month names ("Dec 14, 2026"), and the long time without its time zone
// ("4:37:29 PM"). Formats are QLocale format strings.

#include <QLocale>
#include <QString>

namespace mainwindow {

QString mediumDateFormat(const QLocale &locale);
QString mediumTimeFormat(const QLocale &locale);

} // namespace mainwindow
