// The session's hot-key grabber off X11, and the X11 key symbols of Qt's keys.

#include "platform/hotkeys/HotKeyGrabber.h"

#include "TestSupport.h"
#include "platform/hotkeys/XcbHotKeyGrabber.h"

#include <gtest/gtest.h>

namespace {

// Under the offscreen platform there is no X11 connection, so the grabber reports itself
// unavailable, refuses a grab with Unavailable, and tolerates ungrabbing an id it never held.
TEST(HotKeyGrabber, WithoutX11ThereAreNoHotKeysAndOneLineSaysSo)
{
    // The tests' application runs offscreen, as a Wayland session would give no X11 connection.
    testsupport::LogCapture log;
    const std::unique_ptr<platform::HotKeyGrabber> grabber = platform::makeSessionHotKeyGrabber();
    EXPECT_FALSE(grabber->isAvailable());
    platform::Error error;
    EXPECT_FALSE(
        grabber->grab(1, QKeyCombination(Qt::ControlModifier | Qt::MetaModifier, Qt::Key_H), &error));
    EXPECT_EQ(error.code(), platform::HotKeyErrorCode::Unavailable);
    grabber->ungrab(1);
    // Across construction, the failed grab and the ungrab, exactly one line mentions Hot keys:, so
    // repeated failures are not logged again each time.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Hot keys:")).size(), 1)
        << log.lines().join(u'\n').toStdString();
}

TEST(HotKeyGrabber, KeySymbolsOfQtKeys)
{
    struct Case
    {
        Qt::Key key;
        bool keypad;
        uint32_t keysym;
    };
    const Case cases[] = {
        {Qt::Key_H, false, 'h'},         {Qt::Key_L, false, 'l'},
        {Qt::Key_5, false, '5'},         {Qt::Key_Comma, false, ','},
        {Qt::Key_Space, false, ' '},     {Qt::Key_Adiaeresis, false, 0xe4},
        {Qt::Key_5, true, 0xffb5},       {Qt::Key_Enter, true, 0xff8d},
        {Qt::Key_Plus, true, 0xffab},    {Qt::Key_F1, false, 0xffbe},
        {Qt::Key_F20, false, 0xffd1},    {Qt::Key_Return, false, 0xff0d},
        {Qt::Key_Delete, false, 0xffff}, {Qt::Key_Backspace, false, 0xff08},
        {Qt::Key_Left, false, 0xff51},   {Qt::Key_VolumeUp, false, 0},
    };
    // keysymForKey is static and needs no connection. The keypad flag changes the answer: Key_5
    // gives '5' off the keypad and another symbol on it. Key_VolumeUp is expected to give 0.
    for (const Case &c : cases)
        EXPECT_EQ(platform::XcbHotKeyGrabber::keysymForKey(c.key, c.keypad), c.keysym) << int(c.key);
}

} // namespace
