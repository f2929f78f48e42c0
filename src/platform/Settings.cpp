#include "platform/Settings.h"

#include <QSettings>

namespace platform {

Settings::Settings(QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QStringLiteral("Velmo"), QStringLiteral("Velmo")))
{}

Settings::Settings(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

Settings::~Settings() = default;

void Settings::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

QVariant Settings::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_defaults.value(key);
}

bool Settings::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

bool Settings::boolValue(const QString &key) const
{
    return value(key).toBool();
}

qint64 Settings::integerValue(const QString &key) const
{
    return value(key).toLongLong();
}

double Settings::doubleValue(const QString &key) const
{
    return value(key).toDouble();
}

QString Settings::stringValue(const QString &key) const
{
    return value(key).toString();
}

QByteArray Settings::dataValue(const QString &key) const
{
    return value(key).toByteArray();
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings->setValue(key, value);
    }
    Q_EMIT valueChanged(key);
}

void Settings::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings->remove(key);
    }
    Q_EMIT valueChanged(key);
}

void Settings::sync()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

QString Settings::fileName() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

} // namespace platform
