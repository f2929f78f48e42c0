/*
 * Picks the hot-key backend for the running session. It is the XCB grabber when Qt runs on X11
 * with a connection; otherwise it is a local grabber that refuses every grab with the Unavailable
 * code.
 */
#include "platform/hotkeys/HotKeyGrabber.h"

#include "platform/Log.h"
#include "platform/hotkeys/XcbHotKeyGrabber.h"

#include <QGuiApplication>

namespace platform {

namespace {

// A session without key grabs: nothing is ever grabbed.
class UnavailableHotKeyGrabber : public HotKeyGrabber
{
public:
    bool isAvailable() const override { return false; }
    // Fails every grab, and ungrab has nothing to release.
    bool grab(int, QKeyCombination, Error *error = nullptr) override
    {
        setError(error, Error(QString::fromLatin1(kHotKeyErrorDomain), HotKeyErrorCode::Unavailable,
                              QStringLiteral("the session offers no global hot keys")));
        return false;
    }
    void ungrab(int) override {}
};

} // namespace

std::unique_ptr<HotKeyGrabber> makeSessionHotKeyGrabber()
{
    // qobject_cast gives null when there is no application or it is only a QCoreApplication.
    // nativeInterface gives null when Qt's platform is not X11. Both cases fall through to the
    // unavailable grabber.
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection())
        return std::make_unique<XcbHotKeyGrabber>(x11->connection());
    VLOG_INFO(QStringLiteral("Hot keys: none in this session (platform \"%1\"): global hot keys need X11")
                  .arg(application ? QGuiApplication::platformName() : QStringLiteral("none")));
    return std::make_unique<UnavailableHotKeyGrabber>();
}

} // namespace platform
