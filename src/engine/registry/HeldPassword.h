#pragma once

// The password of the current unlock, held in memory only in its scrambled form (characters swapped
// in pairs) inside a buffer that is wiped when the password is cleared or dropped. Gives the typed
// form back for opening vaults and the form the notes database is keyed with; the forms it makes on
// the way are wiped before they are let go.

#include "crypto/SecureBytes.h"
#include "platform/secrets/SecretWipe.h"

#include <QString>

namespace engine {

class HeldPassword
{
public:
    bool isSet() const { return !m_scrambled.isEmpty(); }
    void set(const QString &typed);
    // Wipes the held bytes.
    void clear();

    // Whether `typed` is the held password (compared in its scrambled form).
    bool matches(const QString &typed) const;
    // The password as typed; empty when none is held.
    QString typed() const;
    // The passphrase of the notes database for the held password, and for a typed one.
    QString notesPassphrase() const;
    static QString notesPassphraseFor(const QString &typed);

private:
    crypto::SecureBytes m_scrambled; // UTF-8 of the scrambled form
};

// The typed form of a held password for one scope: its characters are overwritten when the scope
// ends, also where a copy made meanwhile shares them.
class TypedPassword : public platform::ScopedSecret
{
public:
    explicit TypedPassword(const HeldPassword &held)
        : ScopedSecret(held.typed())
    {}
};

} // namespace engine
