#pragma once

// The program's user settings: an INI file under the XDG config folder (or a given file, for tests).
// Registered defaults answer reads of keys that were never set and are never written. Every change
// is announced with `valueChanged`, on the thread that made it. Safe to use from any thread.
// Settings name the user's files: the file is kept at mode 0600 (created so before the first write,
// narrowed when found wider) and the program's own settings folder at 0700.

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>

class QSettings;

namespace platform {

class Error;

class Settings : public QObject
{
    Q_OBJECT

public:
    // The settings of the user: `<XDG config>/Velmo/Velmo.ini`.
    explicit Settings(QObject *parent = nullptr);
    // Settings kept in `filePath` (INI format).
    explicit Settings(const QString &filePath, QObject *parent = nullptr);
    ~Settings() override;

    // Adds defaults; a later registration of a key replaces its default. Nothing is written.
    void registerDefaults(const QVariantMap &defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const; // stored, not counting defaults
    bool boolValue(const QString &key) const;
    qint64 integerValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    QString stringValue(const QString &key) const;
    QByteArray dataValue(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Writes pending changes to disk.
    void sync();
    // Writes pending changes and makes them durable before anything relies on them: the file and the
    // folder it lies in (where links lead), and the folders above the folders made for it. False, with
    // `error` set, when they may not be on the disk.
    bool syncToDisk(Error *error = nullptr);

    QString fileName() const;

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void narrowExisting();
    void prepareFileForWriting(); // under m_mutex

    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_defaults;
    bool m_ownFolder = false;
    bool m_filePrepared = false;
    QStringList m_madeFolders; // made for the file, not yet known to be on the disk
};

} // namespace platform
