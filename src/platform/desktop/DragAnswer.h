#pragma once

// Another program's answer to a request for its drag's URI list, apart from the X connection that
// brings it: the property values it sets (one, or the parts of an incremental transfer ended by an
// empty part) are gathered within a bound, then read as the drag's files. What breaks the bound, is not
// bytes, or names a file that is not an absolute path of this machine fails the whole answer.

#include "platform/desktop/DragFiles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <optional>

namespace platform {

class DragAnswer
{
public:
    enum class Step { More, Done, Failed };

    // One reading of the property, as the server replies to a request for wordsToAsk() words.
    struct Part
    {
        bool incremental = false; // typed INCR: the source sends its list in parts
        uint8_t format = 8;
        QByteArrayView value;
        uint32_t bytesAfter = 0; // what was left unread of the value
    };

    explicit DragAnswer(qsizetype maximumSize);

    // How many 32-bit words to ask of the property: one more than the bound leaves room for, so that a
    // value too large shows.
    uint32_t wordsToAsk() const;
    // Takes the next reading: More while an incremental transfer goes on, Done when the list is whole,
    // Failed when the answer is of no use (and for whatever comes after Done or Failed).
    Step take(const Part &part);
    // The bytes gathered so far (never more than the bound).
    qsizetype size() const { return m_received.size(); }
    // The files of the whole list, once Done; none when a line names a file that is not an absolute
    // path of this machine.
    std::optional<DragFiles> files() const;

    // The files of a text/uri-list: one a line, lines starting with '#' are comments. A file URL must
    // name an absolute path of this machine ("localhost" is this machine): one that names another
    // machine ("//host/path" to the callers, a path of this one once resolved), a relative or empty
    // path, or a path holding a null character refuses the whole list; a file URL that is no URL is
    // passed over; any other line is one of the others. The paths are those QUrl::toLocalFile() gives;
    // the plain file URLs that file managers write are read without QUrl (for a list of 470,000 files a
    // sixth of the time and memory).
    static std::optional<DragFiles> parseUriList(QByteArrayView bytes);

private:
    qsizetype m_maximumSize;
    bool m_incremental = false;
    bool m_over = false;
    QByteArray m_received;
};

} // namespace platform
