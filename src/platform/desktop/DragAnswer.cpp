#include "platform/desktop/DragAnswer.h"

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

std::optional<QList<QUrl>> DragAnswer::urls() const
{
    return parseUriList(m_received);
}

std::optional<QList<QUrl>> DragAnswer::parseUriList(const QByteArray &bytes)
{
    QList<QUrl> urls;
    for (const QByteArray &line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        QUrl url(QString::fromUtf8(trimmed));
        if (!url.isValid())
            continue;
        if (url.isLocalFile()) {
            if (url.host() == QLatin1String("localhost"))
                url.setHost(QString());
            const QString path = url.toLocalFile();
            if (!url.host().isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
                return std::nullopt;
        }
        urls.append(url);
    }
    return urls;
}

} // namespace platform
