/*
 * Allocates key buffers from libcrypto's secure heap, which is set up once per process on the
 * first allocation, and falls back to zeroed ordinary memory when that heap cannot serve a
 * request. Copies get fresh allocations, while moves hand over the pointer and leave the source
 * empty. Every path that drops or replaces bytes goes through wipe(), which cleanses them before
 * release.
 */
#include "crypto/SecureBytes.h"

#include "platform/Log.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <openssl/crypto.h>

namespace crypto {
namespace {

// Room for a few thousand keys and passwords; both sizes are powers of two, as the library wants.
constexpr size_t kSecureHeapBytes = size_t(1) << 19;
constexpr size_t kSecureHeapMinimum = 32;

void setUpSecureHeap()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // If the heap was already initialised elsewhere, its sizes are kept and nothing is logged.
        if (CRYPTO_secure_malloc_initialized())
            return;
        // A return of 1 means full protection and falls through to the silent default case.
        switch (CRYPTO_secure_malloc_init(kSecureHeapBytes, kSecureHeapMinimum)) {
        case 0:
            VLOG_WARN(QStringLiteral("Crypto Warning: no secure heap; keys live in the ordinary heap"));
            break;
        case 2:
            VLOG_INFO(QStringLiteral("Crypto Info: the secure heap is not fully protected (locking or "
                                     "leaving it out of dumps was refused)"));
            break;
        default:
            break;
        }
    });
}

unsigned char *allocate(size_t size)
{
    setUpSecureHeap();
    // The zeroing allocation is what gives SecureBytes(size) its zero bytes without a separate
    // memset.
    if (void *bytes = OPENSSL_secure_zalloc(size))
        return static_cast<unsigned char *>(bytes);
    // The exchange makes only the first fallback, on whichever thread, log the warning.
    static std::atomic_bool warned = false;
    if (!warned.exchange(true))
        VLOG_WARN(QStringLiteral("Crypto Warning: the secure heap is full; keys also live in the ordinary "
                                 "heap"));
    void *bytes = OPENSSL_zalloc(size);
    // Only an exhausted ordinary heap ends here; callers get an exception, never a null buffer of
    // nonzero size.
    if (!bytes)
        throw std::bad_alloc();
    return static_cast<unsigned char *>(bytes);
}

} // namespace

void SecureBytes::Release::operator()(unsigned char *bytes) const
{
    // Works for both heaps; the bytes were wiped before.
    OPENSSL_secure_free(bytes);
}

// A size of zero or less yields an empty buffer without allocating: SecureBytes(-5) has size 0 and
// null data.
SecureBytes::SecureBytes(qsizetype size)
    : m_data(size > 0 ? allocate(size_t(size)) : nullptr)
    , m_size(size > 0 ? size : 0)
{}

SecureBytes::SecureBytes(QByteArrayView bytes)
    : SecureBytes(bytes.size())
{
    // The guard skips memcpy for an empty view, whose data pointer may be null.
    if (m_size > 0)
        std::memcpy(m_data.get(), bytes.data(), size_t(m_size));
}

SecureBytes::~SecureBytes()
{
    wipe();
}

SecureBytes::SecureBytes(const SecureBytes &other)
    : SecureBytes(other.view())
{}

// The copy is made before anything is wiped, so if allocation throws, this object keeps its old
// bytes.
SecureBytes &SecureBytes::operator=(const SecureBytes &other)
{
    if (this != &other) {
        SecureBytes copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecureBytes::SecureBytes(SecureBytes &&other) noexcept
    : m_data(std::move(other.m_data))
    , m_size(other.m_size)
{
    // Zeroing the size leaves the source reading as empty, and its destructor cleanses nothing.
    other.m_size = 0;
}

SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept
{
    if (this != &other) {
        // The old bytes are cleansed before the pointer is replaced.
        wipe();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        other.m_size = 0;
    }
    return *this;
}

SecureBytes SecureBytes::fromUtf8(const QString &text)
{
    // The temporary UTF-8 array is cleansed by takeFrom before it is freed; `text` itself is left
    // as it is.
    QByteArray utf8 = text.toUtf8();
    return takeFrom(utf8);
}

SecureBytes SecureBytes::takeFrom(QByteArray &bytes)
{
    // The secure copy is taken first; only then is the caller's array overwritten and emptied.
    SecureBytes result{QByteArrayView(bytes)};
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
    return result;
}

bool SecureBytes::operator==(const SecureBytes &other) const
{
    // A size difference returns at once, so only the content comparison runs in constant time.
    if (m_size != other.m_size)
        return false;
    return m_size == 0 || CRYPTO_memcmp(m_data.get(), other.m_data.get(), size_t(m_size)) == 0;
}

bool SecureBytes::isInSecureHeap() const
{
    return m_data && CRYPTO_secure_allocated(m_data.get()) == 1;
}

void SecureBytes::wipe()
{
    if (m_data && m_size > 0)
        OPENSSL_cleanse(m_data.get(), size_t(m_size));
    m_data.reset();
    m_size = 0;
}

} // namespace crypto
