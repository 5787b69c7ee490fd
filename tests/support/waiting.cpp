#include "tests/support/waiting.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "host/display_status.h"

namespace xeltest {

namespace {

std::optional<XelDisplayStatus> Read() { return host::ReadDisplayStatus(); }

}  // namespace

XelDisplayStatus DisplayStatus() {
  const std::optional<XelDisplayStatus> status = Read();
  if (!status) {
    ADD_FAILURE() << "no display library with a status is loaded";
    return XelDisplayStatus{};
  }
  return *status;
}

XelDisplayStatus WaitForStatus(const char* what,
                               const std::function<bool(const XelDisplayStatus&)>& done) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  XelDisplayStatus status = DisplayStatus();
  if (done(status)) return status;
  // The library offers no wait of its own, so its status is read again
  // every few milliseconds; a reason may change without the counter (which
  // counts changes of state and screen), so every read is judged.
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::optional<XelDisplayStatus> now = Read();
    if (!now) continue;
    status = *now;
    if (done(status)) return status;
  }
  ADD_FAILURE() << "waited in vain for " << what << "; the display is "
                << host::DisplayStateName(status.state) << " (" << status.reason << ")";
  return status;
}

bool WaitForState(int32_t state) {
  const std::string what = std::string("the display to be ") + host::DisplayStateName(state);
  return WaitForStatus(what.c_str(), [state](const XelDisplayStatus& status) {
           return status.state == state;
         }).state == state;
}

}  // namespace xeltest
