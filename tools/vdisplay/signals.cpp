#include "signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace vdisplay {

namespace {

int signalPipe[2] = {-1, -1};

// Each signal arrives as its number, one byte, on the pipe.
void OnSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  // Nothing to do if the pipe is full: one pending byte is enough to wake up.
  [[maybe_unused]] ssize_t ignored = write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool CatchSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) {
    if (sigaction(number, &action, nullptr) != 0) return false;
  }
  return signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

int SignalDescriptor() { return signalPipe[0]; }

int TakeSignals(int* signals, int size) {
  char bytes[64];
  const ssize_t n = read(signalPipe[0], bytes, size < 64 ? size : 64);
  for (ssize_t i = 0; i < n; ++i) signals[i] = bytes[i];
  return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace vdisplay
