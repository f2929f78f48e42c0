/*
 * Sets QT_XCB_NO_MITSHM while Qt makes its connection and unsets it afterwards, but only when this
 * object set it.
 */
#include "platform/desktop/WindowImageTransport.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

namespace {

const char *const kNoSharedMemory = "QT_XCB_NO_MITSHM";

} // namespace

WindowImageTransport::WindowImageTransport()
{
    if (!qEnvironmentVariableIsSet(kNoSharedMemory)) {
        qputenv(kNoSharedMemory, QByteArrayLiteral("1"));
        m_set = true;
    }
}

void WindowImageTransport::connectionMade()
{
    if (m_set)
        qunsetenv(kNoSharedMemory);
    // Clearing the flag makes any later call, the destructor's too, leave the environment
    // untouched.
    m_set = false;
}

WindowImageTransport::~WindowImageTransport()
{
    connectionMade();
}

} // namespace platform
