// Port watches on Windows: the system names no COM port by a file whose
// changes could be watched, so Watch says no events come and a waiting
// watcher wakes on its deadline or its Wake only.
#include "platform/port_watch.h"

#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

class TimerPortWatch final : public PortWatch {
 public:
  bool Watch(const std::string&, int) override { return false; }

  Woken Wait(std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mutex_);
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      wake_.wait(lock, [this] { return woken_; });
    } else if (!wake_.wait_until(lock, deadline, [this] { return woken_; })) {
      return Woken::kTimedOut;
    }
    woken_ = false;
    return Woken::kWoken;
  }

  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace

PortIdentity IdentifyPort(const std::string&, int) { return {}; }

std::unique_ptr<PortWatch> CreatePortWatch(SystemError*) {
  return std::make_unique<TimerPortWatch>();
}

}  // namespace platform
