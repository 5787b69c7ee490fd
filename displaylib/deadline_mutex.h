// The display's lock: a mutex that can be waited for until a deadline.
//
// std::timed_mutex would do, but its try_lock_until becomes glibc's
// pthread_mutex_clocklock, which ThreadSanitizer does not see: every access
// under that lock then looks like a race. This one is made of a plain mutex
// and a condition variable, which every tool sees, so that a real race still
// shows. It is a Lockable: std::unique_lock and std::condition_variable_any
// take it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace displaylib {

class DeadlineMutex {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
  }

  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }

  // Takes the lock, waiting no longer than deadline; false when it was not
  // had by then.
  template <typename Clock, typename Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock guard(mutex_);
    if (!free_.wait_until(guard, deadline, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }

  void unlock() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

}  // namespace displaylib
