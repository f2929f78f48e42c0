#pragma once

// A fresh folder for one test, removed afterwards, in the system's temporary folder or on the disk
// of the build: the program refuses to move the vault into /tmp or onto a tmpfs, so tests that move
// it keep their home beside the test executable. Its path has no trailing slash.

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class PlacedTempDir
{
public:
    enum Place {
        Temporary, // in the system's temporary folder (/tmp, or $TMPDIR)
        OnDisk,    // in "scratch" beside the test executable
    };

    explicit PlacedTempDir(Place place = Temporary)
        : m_dir(base(place) + QStringLiteral("/velmo-test-XXXXXX"))
    {}
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

private:
    static QString base(Place place)
    {
        if (place == Temporary)
            return QDir::tempPath();
        const QString scratch = QCoreApplication::applicationDirPath() + QStringLiteral("/scratch");
        QDir().mkpath(scratch);
        return scratch;
    }

    QTemporaryDir m_dir;
};

} // namespace testsupport
