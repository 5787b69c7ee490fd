// A pseudo-terminal standing in for a serial line in benchmarks: the module
// opens the device side by path, and a thread reads everything that arrives on
// the controlling side, as fast as it comes, so that no writer ever waits for
// room.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace xelbench {

class PtyLine {
 public:
  // keep: also keep what arrives (Received()), not only count it.
  explicit PtyLine(bool keep = false) : keep_(keep) {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (controller_ < 0 || grantpt(controller_) != 0 || unlockpt(controller_) != 0 ||
        ptsname_r(controller_, name, sizeof name) != 0) {
      std::perror("pseudo-terminal");
      std::exit(1);
    }
    path_ = name;
    // Held open so that the device side keeps its settings between the
    // module's opens, as a real port does.
    keeper_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    reader_ = std::thread([this] { Drain(); });
  }
  ~PtyLine() {
    stop_ = true;
    reader_.join();
    close(keeper_);
    close(controller_);
  }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& path() const { return path_; }

  // Bytes that arrived so far.
  size_t count() const { return count_; }

  // Waits until count() reaches at least n (or two seconds pass).
  void WaitForCount(size_t n) const {
    for (int i = 0; i < 2000 && count_ < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // What arrived so far (with keep only) and forgets it.
  std::string TakeReceived() {
    std::lock_guard lock(mutex_);
    std::string taken;
    taken.swap(received_);
    return taken;
  }

 private:
  void Drain() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{controller_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(controller_, buffer, sizeof buffer);
      if (n <= 0) continue;
      if (keep_) {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<size_t>(n));
      }
      count_ += static_cast<size_t>(n);
    }
  }

  bool keep_;
  int controller_ = -1;
  int keeper_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> count_{0};
  std::mutex mutex_;
  std::string received_;
  std::thread reader_;
};

}  // namespace xelbench
