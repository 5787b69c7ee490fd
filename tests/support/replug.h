// What the scenes of a display that goes away and comes back share
// (tests/displaylib/field_test.cpp and comeback_test.cpp,
// tests/tools/replug_test.cpp): the host calling while it is away, its
// return by itself, and a marquee awaited to its end, each an event of the
// display library's status.
#pragma once

#include <cstdint>
#include <functional>

namespace xeltest {

// Waits until the display library has noticed by itself (without a call)
// that its display is away, then makes call a few times, as a host goes on
// calling: each must answer 0 (the display is away; the call is kept for
// its return).
void CallWhileAway(const std::function<int32_t()>& call);

// Waits until the display library has noticed by itself that its display is
// away, and then for one change of its record of the screen (a step of what
// runs goes on meanwhile).
void WaitForAStepWhileAway();

// Waits until the display library has taken its display back by itself,
// then makes call: it must answer 1. The result it gave.
int32_t CallOnceBack(const std::function<int32_t()>& call);

// A marquee on row (1-based): waits until the row shows its letters (it
// has begun), and until the row is blank again (it is over), in the
// library's record of the screen.
void WaitForMarqueeToBegin(int row);
void WaitForMarqueeToEnd(int row);

}  // namespace xeltest
