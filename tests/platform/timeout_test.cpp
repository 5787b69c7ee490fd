// The Windows rules for serial timeouts, as every kind of port applies them
// (platform/timeout.h), and the rule that bounds a display call's writes.
#include "platform/timeout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;
using platform::Deadline;
using platform::SerialTimeouts;
using platform::SteadyClock;

const SteadyClock::time_point kNow = SteadyClock::time_point() + 1000h;

// A deadline as milliseconds from kNow, or none.
std::optional<int64_t> MsFromNow(Deadline deadline) {
  if (deadline.IsNever()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline.When() - kNow).count();
}

struct WriteCase {
  const char* label;
  SerialTimeouts timeouts;
  uint32_t bytes;
  std::optional<int64_t> deadlineMs;
};

TEST(Timeout, AWriteEndsAfterTheConstantAndThePerByteTimesOrNever) {
  const WriteCase cases[] = {
      {"all 0: no deadline", {}, 100, std::nullopt},
      {"constant only", {0, 0, 0, 0, 1000}, 100, 1000},
      {"per byte only", {0, 0, 0, 2, 0}, 44, 88},
      {"both add up", {0, 0, 0, 2, 1000}, 44, 1088},
      {"per byte, nothing to write: no deadline", {0, 0, 0, 2, 0}, 0, std::nullopt},
      {"read timeouts do not count", {5, 5, 5, 0, 0}, 10, std::nullopt},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(MsFromNow(platform::WriteDeadline(c.timeouts, c.bytes, kNow)), c.deadlineMs)
        << c.label;
  }
}

struct ReadCase {
  const char* label;
  SerialTimeouts timeouts;
  uint32_t bytes;
  bool atOnce;
  std::optional<int64_t> beforeFirstMs;  // the wait for the first byte
  int64_t lastByteAtMs;                  // when a byte came, for the next wait
  std::optional<int64_t> afterOneMs;     // the wait once one has come
};

TEST(Timeout, AReadWaitsForTheTotalAndTheIntervalAsWindowsDoes) {
  const ReadCase cases[] = {
      {"all 0: waits for every byte", {}, 10, false, std::nullopt, 50, std::nullopt},
      {"MAXDWORD interval, totals 0: at once", {UINT32_MAX, 0, 0, 0, 0}, 10, true, 0, 50, 0},
      {"total constant and per byte", {0, 3, 100, 0, 0}, 10, false, 130, 50, 130},
      {"interval counts once a byte came", {20, 0, 0, 0, 0}, 10, false, std::nullopt, 50, 70},
      {"the earlier of interval and total", {20, 0, 60, 0, 0}, 10, false, 60, 50, 60},
      {"interval before the total ends", {20, 0, 500, 0, 0}, 10, false, 500, 50, 70},
      {"MAXDWORD interval with a total: a long interval",
       {UINT32_MAX, 0, 100, 0, 0},
       10,
       false,
       100,
       50,
       100},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    const platform::ReadTimer timer(c.timeouts, c.bytes, kNow);
    EXPECT_EQ(timer.AtOnce(), c.atOnce);
    EXPECT_EQ(MsFromNow(timer.Next(0, kNow)), c.beforeFirstMs);
    EXPECT_EQ(MsFromNow(timer.Next(1, kNow + std::chrono::milliseconds(c.lastByteAtMs))),
              c.afterOneMs);
  }
}

struct BudgetCase {
  const char* label;
  std::chrono::milliseconds budget;
  uint32_t baud;
  size_t bytes;
  uint32_t totalMs;  // what the write may take in all
};

// No call waits more than its budget in all, unless the text itself needs
// more time on the line, and then its wire time and no more: never the sum.
TEST(Timeout, AWriteGetsTheBudgetOrTheTextsWireTimeNotTheirSum) {
  const BudgetCase cases[] = {
      {"short text: the budget", 1000ms, 9600, 44, 1000},
      {"short text, budget partly spent", 300ms, 9600, 44, 300},
      {"text longer than the budget: its wire time", 1000ms, 9600, 12003, 12504},
      {"nothing left, short text: its wire time", 0ms, 9600, 20, 21},
      {"nothing left, nothing to write: a millisecond, never no deadline", 0ms, 9600, 0, 1},
      {"slow line", 1000ms, 1200, 200, 1667},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.label);
    const SerialTimeouts timeouts = platform::WriteTimeoutsWithin(c.budget, c.baud, c.bytes);
    const uint32_t bytes = static_cast<uint32_t>(c.bytes);
    EXPECT_EQ(MsFromNow(platform::WriteDeadline(timeouts, bytes, kNow)), c.totalMs);
  }
}

TEST(Timeout, WireTimeIsTenBitTimesAByte) {
  EXPECT_EQ(platform::WireTime(20, 9600), std::chrono::microseconds(20833));
  EXPECT_EQ(platform::WireTime(1, 115200), std::chrono::microseconds(86));
  EXPECT_EQ(platform::WireTime(0, 9600), SteadyClock::duration::zero());
}

}  // namespace
