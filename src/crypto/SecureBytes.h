#pragma once

// A byte buffer for keys and passwords: it is never shared, and its bytes are wiped with
// OPENSSL_cleanse when it is dropped or overwritten. The bytes live in a heap of their own (the
// library's secure heap: left out of core dumps, locked against swapping where the system allows,
// between guard pages); when that heap is full they fall back to the ordinary heap, with a warning.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <memory>

namespace crypto {

class SecureBytes
{
public:
    SecureBytes() = default;
    // `size` zero bytes.
    explicit SecureBytes(qsizetype size);
    explicit SecureBytes(QByteArrayView bytes);
    ~SecureBytes();

    SecureBytes(const SecureBytes &other);
    SecureBytes &operator=(const SecureBytes &other);
    SecureBytes(SecureBytes &&other) noexcept;
    SecureBytes &operator=(SecureBytes &&other) noexcept;

    // The UTF-8 bytes of `text`.
    static SecureBytes fromUtf8(const QString &text);
    // Copies `bytes` and wipes them in place (the array must not be shared).
    static SecureBytes takeFrom(QByteArray &bytes);

    unsigned char *data() { return m_data.get(); }
    const unsigned char *data() const { return m_data.get(); }
    const char *constData() const { return reinterpret_cast<const char *>(m_data.get()); }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QByteArrayView view() const { return QByteArrayView(constData(), m_size); }
    // A plain copy; the copy is no longer wiped automatically.
    QByteArray toByteArray() const { return QByteArray(constData(), m_size); }

    // Compares in constant time for buffers of equal size.
    bool operator==(const SecureBytes &other) const;

    // Whether the bytes lie in the secure heap (false for an empty buffer).
    bool isInSecureHeap() const;

private:
    struct Release
    {
        void operator()(unsigned char *bytes) const;
    };
    void wipe();

    std::unique_ptr<unsigned char, Release> m_data;
    qsizetype m_size = 0;
};

} // namespace crypto
