#include "platform/secrets/SecretWipe.h"

#include <QLineEdit>
#include <cstring>

namespace platform {

namespace {

// A write the compiler may not drop, although nothing reads the memory afterwards.
void overwrite(void *data, size_t size)
{
    explicit_bzero(data, size);
}

} // namespace

void wipe(QString &text)
{
    // Only characters a string owns are written to: a literal's may lie in read-only memory.
    if (text.data_ptr().isMutable() && !text.isEmpty())
        overwrite(const_cast<QChar *>(text.constData()), size_t(text.size()) * sizeof(QChar));
    text = QString();
}

void wipe(QByteArray &bytes)
{
    if (bytes.data_ptr().isMutable() && !bytes.isEmpty())
        overwrite(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
    bytes = QByteArray();
}

void wipeLineEdit(QLineEdit &field)
{
    // The field hands out its own characters (shared, not copied): they are overwritten in place.
    QString text = field.text();
    wipe(text);
    // setText() starts a new undo history; clear() would record the removal, characters and all.
    field.setText(QString());
    field.setModified(false);
}

} // namespace platform
