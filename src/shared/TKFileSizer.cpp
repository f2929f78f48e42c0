#include "shared/TKFileSizer.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <array>
#include <cerrno>
#include <cstring>
#include <fts.h>
#include <sys/stat.h>

namespace {

// Beyond this byte size the block count is not trusted and the size itself is used.
constexpr qint64 kLargestTrustedBlockSize = (qint64(1) << 41) - 1;

// Allocation of one entry in 512-byte blocks (st_blocks is counted in 512-byte units on Linux).
long allocationBlocks(const struct stat *status)
{
    if (status->st_size > kLargestTrustedBlockSize)
        return long(status->st_size / 512);
    return long(status->st_blocks);
}

QString zeroText()
{
    return QCoreApplication::translate("Localizable", "Zero\u00a0KB");
}

// size / 10^exponent rounded half to even, exactly.
quint64 roundHalfEven(quint64 size, int exponent)
{
    quint64 divisor = 1;
    for (int i = 0; i < exponent; ++i)
        divisor *= 10;
    const quint64 quotient = size / divisor;
    const quint64 remainder = size % divisor;
    const quint64 half = divisor / 2; // divisor is a power of ten >= 1000: even
    if (remainder > half || (remainder == half && (quotient & 1)))
        return quotient + 1;
    return quotient;
}

} // namespace

quint64 TKFileSizer::itemSizeAtPath(const QString &path)
{
    if (path.isEmpty())
        return 0;
    const QByteArray nativePath = QFile::encodeName(path);
    char *paths[] = {const_cast<char *>(nativePath.constData()), nullptr};
    FTS *walk = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
    if (!walk) {
        VLOG_CONSOLE(QStringLiteral("Error opening file %1").arg(path));
        return 0;
    }

    // fts_number of each entry (and of the root's parent) accumulates the blocks below it.
    long result = 0;
    while (FTSENT *entry = ::fts_read(walk)) {
        FTSENT *parent = entry->fts_parent;
        switch (entry->fts_info) {
        case FTS_D:
        case FTS_DC:
            break;
        case FTS_DP:
            entry->fts_number += allocationBlocks(entry->fts_statp);
            parent->fts_number += entry->fts_number;
            break;
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            if (entry->fts_errno != ENOENT)
                VLOG_CONSOLE(
                    QStringLiteral("%1: %2").arg(QFile::decodeName(entry->fts_path),
                                                 QString::fromLocal8Bit(std::strerror(entry->fts_errno))));
            break;
        default:
            parent->fts_number += allocationBlocks(entry->fts_statp);
            break;
        }
        result = parent->fts_number;
    }
    if (::fts_close(walk) != 0) {
        const int errnum = errno;
        VLOG_CONSOLE(
            QStringLiteral("fts_close exception = %1").arg(QString::fromLocal8Bit(std::strerror(errnum))));
    }
    return quint64(result) * 512;
}

QString TKFileSizer::displayItemSizeFromSize(quint64 size)
{
    if (size == 0)
        return zeroText();

    static constexpr std::array<quint64, 4> thresholds = {1000000ULL, 1000000000ULL, 1000000000000ULL,
                                                          1000000000000000ULL};
    int unit = 0;
    for (quint64 threshold : thresholds) {
        if (threshold <= size)
            ++unit;
    }
    // The value is size / 10^(3 * (unit + 1)), shown with at most `unit` fraction digits: round
    // size / 10^(2 * unit + 3) to an integer, then place the decimal point.
    quint64 scaled = roundHalfEven(size, 2 * unit + 3);
    int fractionDigits = unit;
    while (fractionDigits > 0 && scaled % 10 == 0) {
        scaled /= 10;
        --fractionDigits;
    }
    double value = double(scaled);
    for (int i = 0; i < fractionDigits; ++i)
        value /= 10;

    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString number = locale.toString(value, 'f', fractionDigits);
    if (number.isEmpty())
        return zeroText();

    static constexpr std::array<const char *, 5> unitKeys = {"KB", "MB", "GB", "TB", "PB"};
    return number + QChar(0x00a0) + QCoreApplication::translate("Localizable", unitKeys[size_t(unit)]);
}
