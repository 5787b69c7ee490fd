/*
 * Reads the controller side of pseudo-terminals. PseudoTerminal opens a pair, keeps its own
 * descriptor to the device side, and reads by polling the controller against a deadline. LineDrain
 * reads a given controller on its own thread until it is destroyed, counting every byte and, when
 * keep is set, storing the bytes under a mutex for the wait methods, which sleep briefly between
 * checks.
 */
#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "poll_for.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

PseudoTerminal::PseudoTerminal() {
  // O_NOCTTY keeps the new terminal from becoming this process's controlling terminal.
  FileDescriptor controller(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!controller.valid()) {
    error_ = LastSystemError("posix_openpt");
    return;
  }
  char name[128] = {};
  // grantpt and unlockpt must succeed before the device side can be opened; ptsname_r writes its
  // path into name.
  if (grantpt(controller.get()) != 0 || unlockpt(controller.get()) != 0 ||
      ptsname_r(controller.get(), name, sizeof name) != 0) {
    error_ = LastSystemError("preparing the pseudo-terminal");
    return;
  }
  FileDescriptor keeper(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!keeper.valid()) {
    error_ = LastSystemError(name);
    return;
  }
  // Members are set only once every step has succeeded, so after a failure controller_ stays
  // invalid and both reads return empty at once.
  controller_ = std::move(controller);
  keeper_ = std::move(keeper);
  path_ = name;
}

std::string PseudoTerminal::Read(size_t count, std::chrono::milliseconds timeout) {
  std::string data;
  // One deadline covers the whole call: with count 10 and timeout 100 ms, if 4 bytes come at 30 ms
  // the next poll waits at most 70 ms.
  const Clock::time_point deadline = Clock::now() + timeout;
  while (data.size() < count && controller_.valid()) {
    if (PollFor(controller_.get(), POLLIN, Deadline(deadline)) <= 0) break;
    char buffer[4096];
    const ssize_t n =
        ::read(controller_.get(), buffer, std::min(sizeof buffer, count - data.size()));
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

std::string PseudoTerminal::ReadUntilQuiet(std::chrono::milliseconds quiet) {
  std::string data;
  while (controller_.valid()) {
    // Each poll gets a fresh quiet window, so this returns only once no byte has come for quiet;
    // steady output keeps it reading.
    if (PollFor(controller_.get(), POLLIN, Deadline::After(quiet)) <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(controller_.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

LineDrain::LineDrain(int controller, bool keep)
    : controller_(controller), keep_(keep), thread_([this] { Run(); }) {}

LineDrain::~LineDrain() {
  stop_ = true;
  thread_.join();
}

void LineDrain::Run() {
  char buffer[65536];
  while (!stop_) {
    // A short wait, so that the drain notices soon when it is to stop.
    pollfd entry{controller_, POLLIN, 0};
    if (poll(&entry, 1, 10) <= 0) continue;
    const ssize_t n = ::read(controller_, buffer, sizeof buffer);
    if (n <= 0) {
      // The device side has gone (EIO) or the descriptor is closed: nothing
      // more comes, but the drain waits to be stopped without spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (keep_) {
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<size_t>(n));
    }
    // count_ grows even when keep_ is false, and Take does not reset it, so WaitForCount measures
    // bytes since the drain started.
    count_ += static_cast<size_t>(n);
  }
}

std::string LineDrain::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::string LineDrain::Take() {
  std::lock_guard lock(mutex_);
  std::string taken;
  taken.swap(received_);
  return taken;
}

std::string LineDrain::WaitUntil(const std::function<bool(const std::string&)>& done,
                                 std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    std::string received = Received();
    // done is checked before the deadline, and received is returned either way, so a caller tells
    // success by testing it again.
    if (done(received) || Clock::now() >= deadline) return received;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string LineDrain::WaitForEnding(const std::string& ending, std::chrono::milliseconds timeout) {
  return WaitUntil([&](const std::string& received) { return received.ends_with(ending); },
                   timeout);
}

std::string LineDrain::WaitForCount(size_t bytes, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (count_ < bytes && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Received();
}

}  // namespace platform
