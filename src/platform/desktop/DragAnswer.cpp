#include "platform/desktop/DragAnswer.h"

#include <QUrl>
#include <algorithm>

namespace platform {

DragAnswer::DragAnswer(qsizetype maximumSize)
    : m_maximumSize(maximumSize)
{}

uint32_t DragAnswer::wordsToAsk() const
{
    return uint32_t((m_maximumSize - m_received.size()) / 4 + 1);
}

DragAnswer::Step DragAnswer::take(const Part &part)
{
    if (m_over)
        return Step::Failed;
    if (part.incremental && !m_incremental) {
        // Deleting the property asks the source for the first part.
        m_incremental = true;
        return Step::More;
    }
    const bool tooLarge = part.bytesAfter > 0 || m_received.size() + part.value.size() > m_maximumSize;
    const bool bytes = part.format == 8 || part.value.isEmpty();
    if (part.incremental || tooLarge || !bytes) {
        m_over = true;
        m_received.clear();
        return Step::Failed;
    }
    m_received.append(part.value);
    // An incremental transfer ends with an empty part.
    if (m_incremental && !part.value.isEmpty())
        return Step::More;
    m_over = true;
    return Step::Done;
}

std::optional<DragFiles> DragAnswer::files() const
{
    return parseUriList(m_received);
}

namespace {

// What one line of a URI list names.
enum class Line { Passed, File, Other, Refused };

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The characters that stand for themselves in a path, in QUrl's reading as in the URI's.
bool isPlain(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

// The path of a plain file URL, as file managers write them: "file://" or "file://localhost", then an
// absolute path of plain characters and escapes of UTF-8, decoded as QUrl decodes it (a "." or ".."
// segment stays, as in QUrl). False for any other form (left to QUrl).
bool readPlainFileUrl(QByteArrayView line, QByteArray *decoded, QString *path)
{
    QByteArrayView rest;
    if (line.startsWith("file:///"))
        rest = line.sliced(7);
    else if (line.startsWith("file://localhost/"))
        rest = line.sliced(16);
    else
        return false;
    if (rest.startsWith("//"))
        return false;
    decoded->resize(rest.size());
    char *out = decoded->data();
    bool ascii = true;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (isPlain(c)) {
            *out++ = c;
        } else if (c == '%' && i + 2 < rest.size() && isHex(rest[i + 1]) && isHex(rest[i + 2])) {
            const char byte = char(hexValue(rest[i + 1]) << 4 | hexValue(rest[i + 2]));
            ascii = ascii && uchar(byte) < 0x80;
            *out++ = byte;
            i += 2;
        } else {
            return false;
        }
    }
    const QByteArrayView bytes(decoded->constData(), out - decoded->constData());
    if (ascii) {
        *path = QString::fromLatin1(bytes);
        return true;
    }
    if (!bytes.isValidUtf8())
        return false;
    *path = QString::fromUtf8(bytes);
    return true;
}

Line readLine(QByteArrayView line, QByteArray *decoded, QString *path)
{
    if (line.isEmpty() || line.startsWith('#'))
        return Line::Passed;
    if (QByteArrayView("file:").compare(line.first(std::min<qsizetype>(5, line.size())),
                                        Qt::CaseInsensitive) != 0)
        return Line::Other;
    if (readPlainFileUrl(line, decoded, path))
        return path->contains(QChar(0)) ? Line::Refused : Line::File;
    QUrl url(QString::fromUtf8(line));
    if (!url.isValid())
        return Line::Passed;
    if (!url.isLocalFile())
        return Line::Other;
    if (url.host() == QLatin1String("localhost"))
        url.setHost(QString());
    *path = url.toLocalFile();
    if (!url.host().isEmpty() || !path->startsWith(QLatin1Char('/')) || path->contains(QChar(0)))
        return Line::Refused;
    return Line::File;
}

} // namespace

std::optional<DragFiles> DragAnswer::parseUriList(QByteArrayView bytes)
{
    DragFiles files;
    files.paths.reserve(bytes.count('\n') + 1);
    QByteArray decoded;
    QString path;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView line = end < 0 ? bytes : bytes.first(end);
        bytes = end < 0 ? QByteArrayView() : bytes.sliced(end + 1);
        switch (readLine(line.trimmed(), &decoded, &path)) {
        case Line::Passed:
            break;
        case Line::File:
            files.paths.append(path);
            break;
        case Line::Other:
            files.othersToo = true;
            break;
        case Line::Refused:
            return std::nullopt;
        }
    }
    return files;
}

} // namespace platform
