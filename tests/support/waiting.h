// Waiting in tests for what the display library does by itself: one
// patience for every wait, and one way to wait for a change of the
// library's status.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "Pkg_Xel01500/display_status.h"

namespace xeltest {

// How long a test waits for something that should happen: far above any real
// figure (docs/benchmarks.md has them), so that only a hang runs it out, even
// on a busy machine.
inline constexpr std::chrono::seconds kPatience{20};

// The status of the display library loaded in this process (by the test or
// by the module). A test failure, and a zeroed status, when none is loaded or
// it has no status export.
XelDisplayStatus DisplayStatus();

// Waits until the display library's status passes done; the status that
// passed. A wait for a change compares the status's change counter with one
// read before (status.changes > before.changes). When patience runs out
// first: a test failure that names what was awaited, and the last status
// read.
XelDisplayStatus WaitForStatus(const char* what,
                               const std::function<bool(const XelDisplayStatus&)>& done);

// Waits until the display library says its display is in state (one of
// XEL_DISPLAY_*); false, with a test failure, when patience runs out.
bool WaitForState(int32_t state);

}  // namespace xeltest
