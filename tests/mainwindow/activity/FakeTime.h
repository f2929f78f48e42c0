#pragma once

// The main window tests' clock and timers: the shared fake time of the tests.

#include "AnimationTime.h"

namespace mainwindowtest {

using testsupport::FakeTime;

} // namespace mainwindowtest
