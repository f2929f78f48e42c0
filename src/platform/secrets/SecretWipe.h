#pragma once

// Overwriting what held a secret (a typed password, a passphrase) before the memory is given back.
// Qt's strings share their characters between copies: wiping one overwrites the characters every copy
// of it reads (each of them held the same secret). Text that no string owns (literals, raw data) is
// only let go. Main thread for the line edit; the strings on any thread that owns them.

#include <QByteArray>
#include <QString>
#include <utility>

class QLineEdit;

namespace platform {

// Overwrites the characters with zeros where they lie, then empties the string.
void wipe(QString &text);
// Overwrites the bytes with zeros where they lie, then empties the array.
void wipe(QByteArray &bytes);
// Empties a password field so that nothing typed stays in it: its characters are overwritten where the
// field keeps them, and its undo history (which keeps every typed and removed character) is dropped.
void wipeLineEdit(QLineEdit &field);

// A secret held for one scope: its characters are overwritten when the scope ends, also where a copy
// made meanwhile shares them.
class ScopedSecret
{
public:
    explicit ScopedSecret(QString text)
        : m_text(std::move(text))
    {}
    ~ScopedSecret() { wipe(m_text); }
    ScopedSecret(const ScopedSecret &) = delete;
    ScopedSecret &operator=(const ScopedSecret &) = delete;

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QString m_text;
};

} // namespace platform
