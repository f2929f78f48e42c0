/*
 * Reads the version from Qt's system information, trying the distribution's version first and the
 * kernel's second.
 */
#include "shared/QXSystemInfo.h"

#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

QXSystemInfo &QXSystemInfo::sharedInstance()
{
    static QXSystemInfo instance;
    return instance;
}

QString QXSystemInfo::osVersion() const
{
    const QRegularExpression number(QStringLiteral("\\d+"));
    // Up to three digit runs are taken and reparsed as numbers, so "22.04" becomes "22.4.0" and
    // "6.5.0-14-generic" becomes "6.5.0". A text with no digits passes on to the next source.
    for (const QString &text : {QSysInfo::productVersion(), QSysInfo::kernelVersion()}) {
        QStringList numbers;
        auto it = number.globalMatch(text);
        while (it.hasNext() && numbers.size() < 3)
            numbers.append(QString::number(it.next().captured().toInt()));
        if (numbers.isEmpty())
            continue;
        while (numbers.size() < 3)
            numbers.append(QStringLiteral("0"));
        return numbers.join(QLatin1Char('.'));
    }
    return QString();
}
