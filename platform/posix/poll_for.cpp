#include "poll_for.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace platform {

int PollFor(int fd, short events, Deadline deadline) {
  for (;;) {
    int timeout = -1;
    if (!deadline.IsNever()) {
      // Rounded up, so that a wait that ends has reached its deadline.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline.When() - SteadyClock::now());
      timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    }
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, timeout);
    if (ready > 0) return entry.revents;
    if (ready == 0 && deadline.Passed()) return 0;
    if (ready < 0 && errno != EINTR) return -1;
  }
}

}  // namespace platform
