#pragma once

// Holding the lines of platform::Log for an output that comes later: what a start tells before its
// log files exist (they wait for the privacy policy) still goes into them.

namespace platform {

// At most this many lines are held.
inline constexpr int kHeldLogLines = 1000;

// Keeps a copy of the lines written from now on (the console still shows them) until the next
// Log::addSink().
void holdLogLines();
// Writes the lines held into every output but the console (which showed them), in their order and
// with their time, and stops holding.
void releaseHeldLogLines();

} // namespace platform
