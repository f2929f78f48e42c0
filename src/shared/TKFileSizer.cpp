#include "shared/TKFileSizer.h"

#include "platform/Log.h"
#include "platform/fs/NoAtimeOpen.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

void logUnreadable(const QByteArray &path, int errnum)
{
    VLOG_CONSOLE(
        QStringLiteral("%1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errnum))));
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
    return itemSizeAtPath(path, {});
}

quint64 TKFileSizer::itemSizeAtPath(const QString &path, const std::function<bool()> &stopped)
{
    if (path.isEmpty())
        return 0;
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status;
    if (::lstat(nativePath.constData(), &status) != 0) {
        if (errno != ENOENT)
            logUnreadable(nativePath, errno);
        return 0;
    }
    // Other mounts are counted too; folders are read without moving their access times, so that
    // measuring an item does not change what its hide keeps. A folder that cannot be read adds
    // nothing, not even its own blocks.
    long blocks = 0;
    QHash<QByteArray, long> folders; // counted, and not yet known to be readable
    platform::walkWithoutAccessTime(
        nativePath, status,
        [&](const platform::LookedAtEntry &entry) {
            const long own = allocationBlocks(&entry.status);
            blocks += own;
            if (S_ISDIR(entry.status.st_mode))
                folders.insert(entry.path, own);
            return !stopped || !stopped();
        },
        [&](const QByteArray &path, int errnum) {
            logUnreadable(path, errnum);
            blocks -= folders.take(path);
        });
    return quint64(blocks) * 512;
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
