#pragma once

// An error as a value: a domain, a numeric code that callers compare, and a text for the log.
// File errors carry the platform error codes of the file system (4, 257, 260, 513, 516, 640, 642, ...),
// made from errno through one table.

#include <QString>

namespace platform {

// The identifier of the application; the domain of the errors the program makes itself.
inline constexpr char kBundleIdentifier[] = "app.velmo.Velmo";
// The domain of errors that come from file operations.
inline constexpr char kFileErrorDomain[] = "velmo.file";

namespace ErrorCode {
inline constexpr int FileNoSuchFile = 4;
inline constexpr int FileLocking = 255;
inline constexpr int FileReadUnknown = 256;
inline constexpr int FileReadNoPermission = 257;
inline constexpr int FileReadInvalidFileName = 258;
inline constexpr int FileReadCorruptFile = 259;
inline constexpr int FileReadNoSuchFile = 260;
inline constexpr int FileReadTooLarge = 263;
inline constexpr int FileWriteUnknown = 512;
inline constexpr int FileWriteNoPermission = 513;
inline constexpr int FileWriteInvalidFileName = 514;
inline constexpr int FileWriteFileExists = 516;
inline constexpr int FileWriteOutOfSpace = 640;
inline constexpr int FileWriteVolumeReadOnly = 642;
inline constexpr int UserCancelled = 3072;
} // namespace ErrorCode

// Whether the failed operation read or wrote: the same errno maps to a read or a write code.
enum class FileAccess { Read, Write };

class Error
{
public:
    Error() = default;
    Error(QString domain, int code, QString description, int posixErrno = 0);

    // A file error for errno `errnum` of an operation on `path`.
    static Error fromErrno(int errnum, FileAccess access, const QString &path = {});
    // An error that the program makes itself, in the application's domain.
    static Error app(int code, const QString &description);

    // The platform error code for errno `errnum`.
    static int codeForErrno(int errnum, FileAccess access);

    bool isNull() const { return m_domain.isEmpty() && m_code == 0; }
    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    int posixErrno() const { return m_posixErrno; }

    // "domain code: description", for log lines.
    QString toString() const;

    bool operator==(const Error &other) const = default;

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    int m_posixErrno = 0;
};

// Sets *out to `error` when out is given; for the optional error out-parameters.
inline void setError(Error *out, const Error &error)
{
    if (out)
        *out = error;
}

} // namespace platform
