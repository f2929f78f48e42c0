#pragma once

// A date as a short relative text for the lists: "Today" or "Yesterday" (translated) for the days of
// the current locale's calendar that are today and yesterday in local time, else the locale's medium
// date ("Dec 14, 2026"). Anything that is not a date gives a null string. The locale is the default
// one at each call; the "now" is injected.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

class VQDateValueTransformer
{
public:
    using Now = std::function<QDateTime()>;

    explicit VQDateValueTransformer(Now now = [] { return QDateTime::currentDateTime(); });

    QString transform(const QVariant &value) const;

    static QString todayText();
    static QString yesterdayText();

private:
    Now m_now;
};
