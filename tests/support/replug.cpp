/*
 * Scene helpers for a display that goes away and comes back. Each one waits on the display
 * library's status through WaitForState or WaitForStatus, and only then calls the host or returns.
 */
#include "tests/support/replug.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/waiting.h"

namespace xeltest {

namespace {

// A host's calls while its display is away; any number shows the same.
constexpr int kCallsWhileAway = 5;

// row is 1-based, so row 1 is screen[0]; a row that is empty or all spaces counts as blank.
bool RowIsBlank(const XelDisplayStatus& status, int row) {
  return std::string(status.screen[row - 1]).find_first_not_of(' ') == std::string::npos;
}

}  // namespace

void CallWhileAway(const std::function<int32_t()>& call) {
  ASSERT_TRUE(WaitForState(XEL_DISPLAY_AWAY));
  for (int i = 0; i < kCallsWhileAway; ++i) {
    EXPECT_EQ(call(), 0) << "a call while the display is away";
  }
}

void WaitForAStepWhileAway() {
  ASSERT_TRUE(WaitForState(XEL_DISPLAY_AWAY));
  // The counter is read only after the away state has been seen, so the change waited for happens
  // while the display is away.
  const uint32_t away = DisplayStatus().changes;
  WaitForStatus("a step while the display is away",
                [away](const XelDisplayStatus& now) { return now.changes > away; });
}

int32_t CallOnceBack(const std::function<int32_t()>& call) {
  // When the display never comes back, WaitForState has already failed the test and the call is
  // not made.
  if (!WaitForState(XEL_DISPLAY_PRESENT)) return 0;
  const int32_t result = call();
  EXPECT_EQ(result, 1) << "a call once the display is back";
  return result;
}

void WaitForMarqueeToBegin(int row) {
  WaitForStatus("the marquee to begin",
                [row](const XelDisplayStatus& status) { return !RowIsBlank(status, row); });
}

void WaitForMarqueeToEnd(int row) {
  WaitForStatus("the marquee to end",
                [row](const XelDisplayStatus& status) { return RowIsBlank(status, row); });
}

}  // namespace xeltest
