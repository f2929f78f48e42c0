#pragma once

// A date as the locale's medium date and medium time ("Dec 14, 2026 4:37:29 PM"), in local time, never
// relative. Anything that is not a date gives a null string. The locale is the default one at each call.

#include <QString>
#include <QVariant>

class VQFullDateValueTransformer
{
public:
    QString transform(const QVariant &value) const;
};
