#include "crypto/Message.h"

#include "crypto/MessageFormat.h"
#include "crypto/StreamDecryptor.h"
#include "crypto/StreamEncryptor.h"

#include <QFile>

namespace crypto {

namespace {

// Collects the output of a streaming cryptor into one array.
struct Collector
{
    QByteArray bytes;
    platform::Error error;
    bool complete = false;

    OutputHandler handler()
    {
        return [this](QByteArrayView output, const platform::Error &e, bool done) {
            if (!e.isNull())
                error = e;
            bytes.append(output);
            complete = done;
        };
    }
};

template<typename Cryptor>
std::optional<QByteArray> run(Cryptor &cryptor, Collector &collector, QByteArrayView input,
                              platform::Error *error)
{
    cryptor.addData(input);
    cryptor.finish();
    if (!collector.complete || !collector.error.isNull()) {
        platform::setError(error, collector.error);
        if (!collector.bytes.isEmpty()) // plain bytes of a message that failed its check
            SecureBytes::takeFrom(collector.bytes);
        return std::nullopt;
    }
    return std::move(collector.bytes);
}

} // namespace

std::optional<QByteArray> encryptData(QByteArrayView data, const Settings &settings,
                                      const SecureBytes &encryptionKey, const SecureBytes &hmacKey,
                                      platform::Error *error)
{
    Collector collector;
    collector.bytes.reserve(data.size() + format::kPasswordBasedHeaderSize + format::kBlockSize +
                            format::kHmacSize);
    StreamEncryptor encryptor(settings, encryptionKey, hmacKey, collector.handler());
    return run(encryptor, collector, data, error);
}

std::optional<QByteArray> decryptData(QByteArrayView message, const SecureBytes &encryptionKey,
                                      const SecureBytes &hmacKey, platform::Error *error)
{
    Collector collector;
    collector.bytes.reserve(message.size());
    StreamDecryptor decryptor(encryptionKey, hmacKey, collector.handler());
    return run(decryptor, collector, message, error);
}

std::optional<QByteArray> encryptWithPassword(QByteArrayView data, const Settings &settings,
                                              const SecureBytes &password, platform::Error *error)
{
    Collector collector;
    collector.bytes.reserve(data.size() + format::kPasswordBasedHeaderSize + format::kBlockSize +
                            format::kHmacSize);
    StreamEncryptor encryptor(settings, password, collector.handler());
    return run(encryptor, collector, data, error);
}

std::optional<QByteArray> decryptWithPassword(QByteArrayView message, const SecureBytes &password,
                                              platform::Error *error)
{
    Collector collector;
    collector.bytes.reserve(message.size());
    StreamDecryptor decryptor(password, collector.handler());
    return run(decryptor, collector, message, error);
}

bool isMessageFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(2);
    if (head.size() != 2 || std::uint8_t(head.at(0)) != format::kVersion)
        return false;
    const auto options = std::uint8_t(head.at(1));
    const qint64 header = format::headerSize(options);
    const qint64 size = file.size();
    return header > 0 && size >= format::minimumMessageSize(options) &&
           (size - header - format::kHmacSize) % format::kBlockSize == 0;
}

} // namespace crypto
