#pragma once

// The libcrypto state behind one message: an AES-256-CBC context and an HMAC-SHA256 context.
// Used by the streaming encryptor and decryptor only.

#include "crypto/SecureBytes.h"
#include "platform/Error.h"

#include <QByteArrayView>
#include <array>
#include <memory>
#include <optional>

struct evp_cipher_ctx_st;
struct evp_mac_ctx_st;

namespace crypto::detail {

class MessageCipher
{
public:
    MessageCipher();
    ~MessageCipher();
    MessageCipher(const MessageCipher &) = delete;
    MessageCipher &operator=(const MessageCipher &) = delete;

    // Starts the cipher with `iv` (16 bytes) and the HMAC with `hmacKey`.
    bool start(bool encrypt, const SecureBytes &encryptionKey, QByteArrayView iv, const SecureBytes &hmacKey,
               platform::Error *error);

    // Runs the cipher over `input` into `output`, which must have room for input.size() + 16 bytes;
    // returns the number of bytes written, or -1.
    qsizetype update(QByteArrayView input, unsigned char *output);
    // Ends the cipher (padding); `output` needs room for 16 bytes. Returns the bytes written, or -1.
    qsizetype final(unsigned char *output);

    bool updateHmac(QByteArrayView bytes);
    bool finalHmac(std::array<unsigned char, 32> &mac);

    // Encrypts `input` into `output` (room for input.size() + 16) and feeds the cipher text to the
    // HMAC; -1 on failure. Large pieces run the HMAC on a helper thread, slice by slice, while the
    // cipher goes on, when the process may use more than one core; otherwise the two take turns
    // over small slices.
    qsizetype encryptAndMac(QByteArrayView input, unsigned char *output);
    // Feeds the cipher text `input` to the HMAC and decrypts it into `output`; -1 on failure. Large
    // pieces run the HMAC on a helper thread while the cipher decrypts, as above.
    qsizetype macAndDecrypt(QByteArrayView input, unsigned char *output);

private:
    class HmacWorker;
    // The HMAC thread for a piece of `pieceSize` bytes, or none when the piece is done on this one.
    HmacWorker *worker(qsizetype pieceSize);

    evp_cipher_ctx_st *m_cipher = nullptr;
    evp_mac_ctx_st *m_mac = nullptr;
    std::unique_ptr<HmacWorker> m_worker;
    std::optional<bool> m_sharesWork; // asked once: may the process run on more than one core
};

} // namespace crypto::detail
