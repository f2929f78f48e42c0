/*
 * Compares two values for one sort descriptor: missing values rank lowest, present values use a
 * three-way comparison chosen by type, and the direction flag negates the result.
 */
#include "mainwindow/sorting/SortDescriptor.h"

#include <QDateTime>

namespace mainwindow {

namespace {

// A value counts as missing when it is invalid, null, or a QDateTime that is not a valid
// date-time.
bool isMissing(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    return value.metaType() == QMetaType::fromType<QDateTime>() && !value.toDateTime().isValid();
}

template<typename T> int threeWay(const T &left, const T &right)
{
    // Uses only operator<, so equal values, and values where neither is less than the other, give
    // 0.
    return left < right ? -1 : (right < left ? 1 : 0);
}

int compareValues(const QVariant &left, const QVariant &right, bool caseInsensitive)
{
    // The left value picks the comparison, except that text on either side forces a string
    // comparison. Example: the int 5 against the string "10" compares "5" with "10".
    const QMetaType type = left.metaType();
    if (type == QMetaType::fromType<QString>() || right.metaType() == QMetaType::fromType<QString>()) {
        const int order = QString::compare(left.toString(), right.toString(),
                                           caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        // QString::compare may return any negative or positive number; comparing it with 0 folds
        // it to -1, 0 or 1.
        return threeWay(order, 0);
    }
    if (type == QMetaType::fromType<QDateTime>())
        return threeWay(left.toDateTime(), right.toDateTime());
    if (type == QMetaType::fromType<bool>())
        return threeWay(left.toBool(), right.toBool());
    if (type == QMetaType::fromType<double>() || type == QMetaType::fromType<float>())
        return threeWay(left.toDouble(), right.toDouble());
    if (type == QMetaType::fromType<qulonglong>() || type == QMetaType::fromType<uint>())
        return threeWay(left.toULongLong(), right.toULongLong());
    // Every other type, including int and qint64, is compared as a signed 64-bit integer.
    return threeWay(left.toLongLong(), right.toLongLong());
}

} // namespace

int SortDescriptor::compare(const QVariant &left, const QVariant &right) const
{
    const bool leftMissing = isMissing(left);
    const bool rightMissing = isMissing(right);
    int order = 0;
    if (leftMissing || rightMissing)
        order = threeWay(!leftMissing, !rightMissing);
    else
        order = compareValues(left, right, caseInsensitive);
    // Descending negates the whole result, which also moves missing values to the end.
    return ascending ? order : -order;
}

} // namespace mainwindow
