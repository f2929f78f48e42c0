// libFuzzer entry: any bytes as another program's answer to a request for its drag's URI list,
// through the reader that gathers and reads it. The first two bytes set the bound (0xffff: the X11
// reader's own); then come the property values the source sets, each a header (flags: 1 typed INCR,
// 6 the format, 0xf0 a repeat count as a power of two; a 16-bit length) and its bytes, repeated to make
// values larger than the input. A fake server answers each reading as the X server does: no more than
// the words asked, the rest told as bytes after. The gathered bytes never exceed the bound; values
// that sum beyond it never make a whole list; nothing follows the end; every file of a list is an
// absolute path of this machine. The remaining bytes are also read as a list as they stand, and line by
// line as QUrl reads them: the reader (which reads plain file URLs without QUrl) gives the same files,
// refuses the same lists.

#include "platform/desktop/DragAnswer.h"
#include "platform/desktop/XcbDragData.h"

#include <QUrl>
#include <cstdlib>

namespace {

void checkFiles(const std::optional<platform::DragFiles> &files)
{
    if (!files)
        return;
    for (const QString &path : files->paths) {
        if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
            std::abort();
    }
}

// The files of a list, each file URL read by QUrl; none when the list is refused.
std::optional<platform::DragFiles> readByQUrl(const QByteArray &bytes)
{
    platform::DragFiles files;
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        if (!trimmed.toLower().startsWith("file:")) {
            files.othersToo = true;
            continue;
        }
        QUrl url(QString::fromUtf8(trimmed));
        if (!url.isValid())
            continue;
        if (url.host() == QLatin1String("localhost"))
            url.setHost(QString());
        const QString path = url.toLocalFile();
        if (!url.host().isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
            return std::nullopt;
        files.paths.append(path);
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned boundBits = unsigned(data[0]) << 8 | data[1];
    const qsizetype bound = boundBits == 0xffff ? platform::XcbDragData::kMaximumSize : qsizetype(boundBits);
    size_t at = 2;

    platform::DragAnswer answer(bound);
    platform::DragAnswer::Step step = platform::DragAnswer::Step::More;
    qint64 declared = 0; // the bytes of the values that are not INCR
    QByteArray value;
    while (step == platform::DragAnswer::Step::More && at + 3 <= size) {
        const uint8_t flags = data[at];
        const size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        const size_t chunk = std::min(length, size - at);
        const QByteArrayView bytes(reinterpret_cast<const char *>(data + at), qsizetype(chunk));
        at += chunk;
        const qint64 whole = qint64(chunk) << (flags >> 4);

        platform::DragAnswer::Part part;
        part.incremental = flags & 1;
        part.format = uint8_t(8 << ((flags >> 1) & 3)); // 8, 16, 32 or 64 (no server's)
        const qint64 asked = qint64(answer.wordsToAsk()) * 4;
        const qint64 given = std::min(whole, asked) / (part.format / 8) * (part.format / 8);
        value.clear();
        while (value.size() < given && !bytes.isEmpty())
            value.append(bytes.first(std::min<qsizetype>(bytes.size(), given - value.size())));
        part.value = value;
        part.bytesAfter = uint32_t(std::min<qint64>(whole - value.size(), UINT32_MAX));
        if (!part.incremental)
            declared += whole;

        step = answer.take(part);
        if (answer.size() > bound)
            std::abort();
    }
    if (step == platform::DragAnswer::Step::Done) {
        if (declared > bound || answer.size() != declared)
            std::abort();
        checkFiles(answer.files());
    }
    if (step != platform::DragAnswer::Step::More) {
        if (answer.take({}) != platform::DragAnswer::Step::Failed || answer.size() > bound)
            std::abort();
    }
    const QByteArray rest(reinterpret_cast<const char *>(data + at), qsizetype(size - at));
    const std::optional<platform::DragFiles> files = platform::DragAnswer::parseUriList(rest);
    checkFiles(files);
    const std::optional<platform::DragFiles> reference = readByQUrl(rest);
    if (files.has_value() != reference.has_value() ||
        (files && (files->paths != reference->paths || files->othersToo != reference->othersToo)))
        std::abort();
    return 0;
}
