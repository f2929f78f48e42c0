#pragma once

// The removal of one file or folder tree by the secure eraser: optionally moved aside into the
// staging folder ".VSETemp" first, then overwritten by the chosen method (or not, when secure
// erasing is off) and unlinked. A cancel stops the walk at its next entry; what is left stays.

#include "platform/Error.h"
#include "platform/OperationQueue.h"

#include <QString>
#include <atomic>
#include <functional>

class VQFileRemoveOperation : public platform::Operation
{
public:
    // How to erase: read anew by every removal when it starts.
    struct Method
    {
        bool secure = true;
        uint mode = 0; // 0 one pass of zeros, 1 one random pass, 2 three passes; others as 0
    };
    using MethodSource = std::function<Method()>;
    using ErrorHandler = std::function<void(const platform::Error &error)>;

    static constexpr char kStagingFolderName[] = ".VSETemp";

    VQFileRemoveOperation(QString path, bool separate, MethodSource method);

    const QString &path() const { return m_path; }
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

    // The staging folder of `path`: two levels above it, "/.VSETemp".
    static QString stagingFolderForPath(const QString &path);
    // How many passes over the tree `mode` takes (3 for mode 2, else 1).
    static int passesForMode(uint mode);
    // Pass `pass` of `mode` over the regular file open on `fd` (the caller flushes).
    static bool overwrite(int fd, quint64 size, uint mode, int pass, platform::Error *error);

protected:
    void main() override;
    // Stops a running removal at its next entry (and lets the queue drop one not started).
    bool acceptCancel() override;

private:
    QString stage() const;

    QString m_path;
    bool m_separate;
    MethodSource m_method;
    ErrorHandler m_errorHandler;
    std::atomic<bool> m_stop = false;
};
