#include "crypto/MessageCipher.h"

#include "crypto/CryptoError.h"
#include "crypto/HmacContext.h"
#include "crypto/MessageFormat.h"

#include <QThread>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <openssl/evp.h>
#include <thread>

namespace crypto::detail {

namespace {

// Fetched once; libcrypto's implicit fetch on every init costs more than a small message.
EVP_CIPHER *aes256Cbc()
{
    static EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher;
}

// Pieces at least this large share their work between two threads, when the process may run on
// more than one core.
constexpr qsizetype kParallelThreshold = 256 * 1024;
// The slices in which the encryptor hands cipher text to the HMAC thread.
constexpr qsizetype kSlice = 64 * 1024;
// On one thread, the cipher and the HMAC take turns over slices this small, so that the second
// reads the bytes from the processor's nearest cache.
constexpr qsizetype kCacheSlice = 16 * 1024;

} // namespace

// Runs the HMAC over a growing range of bytes on its own thread: the owner announces how far the
// bytes are ready and waits for the end of the range.
class MessageCipher::HmacWorker
{
public:
    explicit HmacWorker(EVP_MAC_CTX *mac)
        : m_mac(mac)
        , m_thread([this] { run(); })
    {}

    ~HmacWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Starts a range at `base`; nothing of it is ready yet.
    void begin(const unsigned char *base)
    {
        std::lock_guard lock(m_mutex);
        m_base = base;
        m_ready = 0;
        m_done = 0;
        m_ok = true;
    }

    // The first `ready` bytes of the range may be read.
    void publish(qsizetype ready)
    {
        {
            std::lock_guard lock(m_mutex);
            m_ready = ready;
        }
        m_changed.notify_all();
    }

    // Waits until the HMAC has taken the first `total` bytes; false when it failed.
    bool finish(qsizetype total)
    {
        publish(total);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done >= total; });
        return m_ok;
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stopping || m_ready > m_done; });
            if (m_stopping)
                return;
            const unsigned char *from = m_base + m_done;
            const qsizetype until = m_ready;
            const qsizetype length = until - m_done;
            lock.unlock();
            const bool ok = EVP_MAC_update(m_mac, from, size_t(length)) == 1;
            lock.lock();
            m_ok = m_ok && ok;
            m_done = until;
            m_changed.notify_all();
        }
    }

    EVP_MAC_CTX *m_mac;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const unsigned char *m_base = nullptr;
    qsizetype m_ready = 0;
    qsizetype m_done = 0;
    bool m_ok = true;
    bool m_stopping = false;
    std::thread m_thread;
};

MessageCipher::HmacWorker *MessageCipher::worker(qsizetype pieceSize)
{
    if (pieceSize < kParallelThreshold)
        return nullptr;
    // A helper thread that cannot run beside this one would only add switches between the two.
    if (!m_sharesWork)
        m_sharesWork = QThread::idealThreadCount() > 1;
    if (!*m_sharesWork)
        return nullptr;
    if (!m_worker)
        m_worker = std::make_unique<HmacWorker>(m_mac);
    return m_worker.get();
}

qsizetype MessageCipher::encryptAndMac(QByteArrayView input, unsigned char *output)
{
    HmacWorker *hmac = worker(input.size());
    if (!hmac) {
        qsizetype written = 0;
        for (qsizetype at = 0; at < input.size(); at += kCacheSlice) {
            const qsizetype produced =
                update(input.sliced(at, std::min(kCacheSlice, input.size() - at)), output + written);
            if (produced < 0 || !updateHmac(QByteArrayView(output + written, produced)))
                return -1;
            written += produced;
        }
        return written;
    }
    hmac->begin(output);
    qsizetype written = 0;
    bool ok = true;
    for (qsizetype at = 0; at < input.size(); at += kSlice) {
        const qsizetype produced =
            update(input.sliced(at, std::min(kSlice, input.size() - at)), output + written);
        if (produced < 0) {
            ok = false;
            break;
        }
        written += produced;
        hmac->publish(written);
    }
    ok = hmac->finish(written) && ok;
    return ok ? written : -1;
}

qsizetype MessageCipher::macAndDecrypt(QByteArrayView input, unsigned char *output)
{
    HmacWorker *hmac = worker(input.size());
    if (!hmac) {
        qsizetype written = 0;
        for (qsizetype at = 0; at < input.size(); at += kCacheSlice) {
            const QByteArrayView slice = input.sliced(at, std::min(kCacheSlice, input.size() - at));
            const qsizetype produced = updateHmac(slice) ? update(slice, output + written) : -1;
            if (produced < 0)
                return -1;
            written += produced;
        }
        return written;
    }
    hmac->begin(reinterpret_cast<const unsigned char *>(input.data()));
    hmac->publish(input.size());
    const qsizetype written = update(input, output);
    const bool ok = hmac->finish(input.size());
    return ok ? written : -1;
}

MessageCipher::MessageCipher()
    : m_cipher(EVP_CIPHER_CTX_new())
{
    m_mac = newHmacSha256();
}

MessageCipher::~MessageCipher()
{
    m_worker.reset();
    EVP_CIPHER_CTX_free(m_cipher);
    EVP_MAC_CTX_free(m_mac);
}

bool MessageCipher::start(bool encrypt, const SecureBytes &encryptionKey, QByteArrayView iv,
                          const SecureBytes &hmacKey, platform::Error *error)
{
    if (encryptionKey.size() != format::kKeySize || hmacKey.isEmpty() || hmacKey.size() > INT_MAX ||
        iv.size() != format::kIvSize) {
        platform::setError(error, makeError(ErrorCode::InvalidKey,
                                            QStringLiteral("The cipher key must be 32 bytes and the HMAC key "
                                                           "must not be empty")));
        return false;
    }
    if (!m_cipher || !m_mac || !aes256Cbc()) {
        platform::setError(error,
                           makeError(ErrorCode::CipherFailure, QStringLiteral("libcrypto is unavailable")));
        return false;
    }
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.data());
    const int ok = encrypt
                       ? EVP_EncryptInit_ex2(m_cipher, aes256Cbc(), encryptionKey.data(), ivBytes, nullptr)
                       : EVP_DecryptInit_ex2(m_cipher, aes256Cbc(), encryptionKey.data(), ivBytes, nullptr);
    if (ok != 1 || EVP_MAC_init(m_mac, hmacKey.data(), size_t(hmacKey.size()), nullptr) != 1) {
        platform::setError(error,
                           makeError(ErrorCode::CipherFailure, QStringLiteral("Cannot start the cipher")));
        return false;
    }
    return true;
}

qsizetype MessageCipher::update(QByteArrayView input, unsigned char *output)
{
    qsizetype written = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(input.data());
    qsizetype remaining = input.size();
    // EVP takes int lengths; large inputs go in slices.
    while (remaining > 0) {
        const int slice = remaining > (INT_MAX / 2) ? INT_MAX / 2 : int(remaining);
        int outLength = 0;
        if (EVP_CipherUpdate(m_cipher, output + written, &outLength, in, slice) != 1)
            return -1;
        written += outLength;
        in += slice;
        remaining -= slice;
    }
    return written;
}

qsizetype MessageCipher::final(unsigned char *output)
{
    int outLength = 0;
    if (EVP_CipherFinal_ex(m_cipher, output, &outLength) != 1)
        return -1;
    return outLength;
}

bool MessageCipher::updateHmac(QByteArrayView bytes)
{
    return bytes.isEmpty() || EVP_MAC_update(m_mac, reinterpret_cast<const unsigned char *>(bytes.data()),
                                             size_t(bytes.size())) == 1;
}

bool MessageCipher::finalHmac(std::array<unsigned char, 32> &mac)
{
    size_t length = 0;
    return EVP_MAC_final(m_mac, mac.data(), &length, mac.size()) == 1 && length == mac.size();
}

} // namespace crypto::detail
