#pragma once

// The objects of a binary property list ("bplist00"), read in place from its bytes: the trailer,
// the offset table and each object are read only when asked for, every read checked against the
// object area, so that any bytes may be given. Nothing is sized by what the file declares and no
// tree is built: a reader walks the objects it needs and copies only the values it keeps.

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <optional>

namespace shell {

class BinaryPropertyList
{
public:
    enum class Kind : quint8 {
        Invalid, // an Object not read (object() refuses the null and fill bytes and unknown markers)
        Boolean,
        Integer,
        Real,
        Date,
        Data,
        String,  // one byte a character
        Unicode, // UTF-16, big-endian
        Uid,
        Array,
        Set,
        Dictionary,
    };

    // One object as its marker tells: where its body starts (after the marker and any count) and
    // its count - bytes of data, characters of a string, references of an array or a set, and
    // members of a dictionary (twice as many references: the keys, then the values). Scalars have
    // `size` bytes of body.
    struct Object
    {
        Kind kind = Kind::Invalid;
        quint8 marker = 0;
        qsizetype body = 0;
        quint64 count = 0;
        qsizetype size = 0; // bytes of an integer's, a real's, a date's or a UID's body

        bool isString() const { return kind == Kind::String || kind == Kind::Unicode; }
        bool isContainer() const
        {
            return kind == Kind::Array || kind == Kind::Set || kind == Kind::Dictionary;
        }
        // The references a container holds.
        quint64 referenceCount() const { return kind == Kind::Dictionary ? 2 * count : count; }
    };

    // An integer as written: the binary form's integers of 8 bytes or fewer are signed, those of 16
    // bytes unsigned (their low 64 bits are kept; `wide` tells them apart).
    struct Integer
    {
        quint64 bits = 0;
        bool wide = false;
    };

    // The list in `bytes` (which must outlive it), when its header and trailer are sound: the
    // offset table and top object lie inside the file. Nothing, with the reason in `why`, else.
    static std::optional<BinaryPropertyList> open(const QByteArray &bytes, QString *why = nullptr);
    static bool hasMagic(const QByteArray &bytes);

    quint64 objectCount() const { return m_count; }
    // Bytes of each reference of a container.
    int referenceSize() const { return m_refSize; }
    quint64 topObject() const { return m_top; }

    // Where object `index` starts; 0 for an index past the table. Sound offsets lie in the object
    // area, after the header.
    quint64 offsetOf(quint64 index) const;
    bool isOffsetSound(quint64 offset) const
    {
        return offset >= kHeaderSize && offset < quint64(m_tableOffset);
    }

    // Object `index`, when it is of a known kind and size and its offset, count and body lie inside the
    // object area; nothing, with the reason in `why`, else.
    std::optional<Object> object(quint64 index, QString *why = nullptr) const;
    // The reference at `position` of a container's references; the caller keeps it below
    // referenceCount(). What it refers to may be past the table: object() tells.
    quint64 reference(const Object &container, quint64 position) const;

    // Typed reads of an object read with object(): nothing for another kind or a malformed body.
    std::optional<Integer> integer(const Object &object) const;
    std::optional<double> real(const Object &object) const;
    std::optional<bool> boolean(const Object &object) const;
    std::optional<quint64> uid(const Object &object) const;
    // A string's text: one-byte strings read as UTF-8 (what the writers put there is ASCII), the
    // others as UTF-16. A NUL stays in the text.
    QString text(const Object &object) const;
    QByteArray data(const Object &object) const;
    // Whether a string object reads `name` (ASCII), without copying it.
    bool textEquals(const Object &object, QLatin1StringView name) const;
    // The value of the first member of `dictionary` whose key is the string `key`; nothing when
    // there is none (or the key's object is unsound).
    std::optional<quint64> member(const Object &dictionary, QLatin1StringView key) const;

    const QByteArray &bytes() const { return *m_bytes; }

private:
    static constexpr qsizetype kHeaderSize = 8;
    static constexpr qsizetype kTrailerSize = 32;

    explicit BinaryPropertyList(const QByteArray &bytes)
        : m_bytes(&bytes)
    {}

    quint64 readBigEndian(qsizetype offset, int size) const;

    const QByteArray *m_bytes;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_top = 0;
    qsizetype m_tableOffset = 0;
};

} // namespace shell
