#include "interruption.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace hostcli {

namespace {

volatile sig_atomic_t stopSignal = 0;
// Written once per signal and never read from: a level that stays readable,
// so that every wait, in any thread, sees it.
int stopPipe[2] = {-1, -1};

void OnStopSignal(int number) {
  const int saved = errno;
  if (stopSignal == 0) stopSignal = number;
  const char byte = 1;
  // A full pipe is readable already; nothing is lost by dropping the byte.
  [[maybe_unused]] ssize_t ignored = write(stopPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool CatchStopSignals() {
  if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Calls of the package that a signal interrupts go on as if none had come;
  // the session looks at StopSignal between operations.
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigaction(number, &action, nullptr) != 0) return false;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

int StopSignal() { return stopSignal; }

int StopSignalDescriptor() { return stopPipe[0]; }

bool WaitUnlessStopped(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  if (stopPipe[0] < 0) {
    std::this_thread::sleep_for(duration);
    return true;
  }
  const auto deadline = Clock::now() + duration;
  for (;;) {
    if (stopSignal != 0) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    pollfd stop{stopPipe[0], POLLIN, 0};
    // Long waits go in slices, so that the count of milliseconds always fits.
    poll(&stop, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
  }
}

}  // namespace hostcli
