#include "display.h"

#include <cstring>

#include "Pkg_Xel01500/BemaCD32.h"

namespace displaylib {

namespace {

// The state a status reader sees for a link's state.
int32_t StatusState(LinkState state) {
  switch (state) {
    case LinkState::kClosed:
      return XEL_DISPLAY_CLOSED;
    case LinkState::kPresent:
      return XEL_DISPLAY_PRESENT;
    case LinkState::kAway:
      return XEL_DISPLAY_AWAY;
    case LinkState::kAbsent:
      return XEL_DISPLAY_ABSENT;
    case LinkState::kRefused:
      return XEL_DISPLAY_REFUSED;
  }
  return XEL_DISPLAY_CLOSED;
}

// Copies text into a fixed field, cut to fit, zero-terminated.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  const size_t size = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), size);
  field[size] = '\0';
}

}  // namespace

Display& Display::Instance() {
  // Deliberately leaked: a thread of the library or a caller may still be
  // inside it while the process runs its exit handlers and static destructors.
  static Display* display = new Display;
  return *display;
}

Display::Display() { Publish(); }

std::optional<LockedDisplay> Display::Lock(Clock::time_point deadline) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (deadline == Clock::time_point::max()) {
    lock.lock();
  } else if (!lock.try_lock_until(deadline)) {
    return std::nullopt;
  }
  return LockedDisplay(*this, std::move(lock), deadline);
}

void Display::Publish() {
  XelDisplayStatus now{};
  now.state = StatusState(link_.state());
  CopyText(now.port, link_.name());
  CopyText(now.reason, link_.reason());
  if (link_.state() != LinkState::kClosed) {
    const Profile& profile = screen_.profile();
    now.rows = std::min(profile.rows, XEL_DISPLAY_MAX_ROWS);
    now.columns = std::min(profile.columns, XEL_DISPLAY_MAX_COLUMNS);
    // As the customer sees it: letters the model's table lacks as it shows them.
    for (int row = 1; row <= now.rows; ++row) CopyText(now.screen[row - 1], screen_.ShownRow(row));
  }
  std::lock_guard lock(statusMutex_);
  now.changes = status_.changes;
  if (std::memcmp(&now, &status_, sizeof now) != 0) {
    now.changes = status_.changes + 1;
    status_ = now;
  }
}

XelDisplayStatus Display::Status() const {
  std::lock_guard lock(statusMutex_);
  return status_;
}

void Display::RunEffects(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!effects_.running()) {
      wake_.wait(lock, stop, [this] { return effects_.running(); });
      continue;
    }
    // Sleep until the step is due, unless the effect is stopped or replaced
    // meanwhile; a replaced effect is waited for afresh.
    const uint64_t number = effects_.number();
    const bool changed = wake_.wait_until(lock, stop, effects_.due(), [&] {
      return !effects_.running() || effects_.number() != number;
    });
    if (changed || stop.stop_requested()) continue;
    try {
      // While the display is away, the effect goes on in the screen the
      // library keeps, and a display that comes back shows it as far as it
      // has come. A step that fails loses the display the same way.
      const std::string bytes = effects_.Step(screen_);
      if (link_.state() == LinkState::kPresent && !link_.Write(bytes, Clock::now() + kCallBudget)) {
        WakeWatcher();
      }
    } catch (...) {
      // Out of memory in the middle of an effect: the effect ends there.
      effects_.Stop(screen_.commands());
    }
    Publish();
  }
}

void Display::StartWatcher() {
  std::promise<void> finished;
  watcher_.finished = finished.get_future();
  watcher_.watch = platform::CreatePortWatch();
  if (watcher_.watch == nullptr) return;  // out of descriptors: calls find the display away
  watcher_.thread = std::jthread([this, session = link_.session(), watch = watcher_.watch,
                                  finished = std::move(finished)](std::stop_token stop) mutable {
    RunWatcher(std::move(stop), session, std::move(watch), std::move(finished));
  });
}

Display::WatcherThread Display::StopWatcher() {
  WatcherThread stopped = std::move(watcher_);
  watcher_ = WatcherThread{};
  stopped.thread.request_stop();
  if (stopped.watch != nullptr) stopped.watch->Wake();
  return stopped;
}

void Display::WakeWatcher() {
  if (watcher_.watch != nullptr) watcher_.watch->Wake();
}

LockedDisplay::~LockedDisplay() {
  if (lock_.owns_lock()) {
    display_->Publish();
    lock_.unlock();
  }
  if (watcher_ && watcher_->thread.joinable()) {
    // A watcher in the middle of opening a network port may take up to a
    // call's budget to notice; the call does not wait that long for it.
    if (watcher_->finished.valid() &&
        watcher_->finished.wait_until(deadline_) != std::future_status::ready) {
      watcher_->thread.detach();
    }
  }
}

bool LockedDisplay::HasPort() const {
  const LinkState state = display_->link_.state();
  return state == LinkState::kPresent || state == LinkState::kAway || state == LinkState::kAbsent;
}

int32_t LockedDisplay::Send(std::string_view bytes) {
  switch (display_->link_.state()) {
    case LinkState::kPresent:
      if (display_->link_.Write(bytes, deadline_)) return bemacd::kSuccess;
      display_->WakeWatcher();
      return bemacd::kCommunicationError;
    case LinkState::kAway:
      return bemacd::kCommunicationError;
    case LinkState::kClosed:
    case LinkState::kAbsent:
    case LinkState::kRefused:
      break;
  }
  return bemacd::kPortNotOpen;
}

void LockedDisplay::StartEffect(Effect effect) {
  // The worker lives from the first effect of a session until its close.
  if (!display_->worker_.joinable()) {
    display_->worker_ = std::jthread(
        [display = display_](std::stop_token stop) { display->RunEffects(std::move(stop)); });
  }
  display_->effects_.Start(std::move(effect));
  display_->wake_.notify_all();
}

bool LockedDisplay::Open(const std::string& port) {
  Close();
  display_->screen_.Reset();
  const bool opened = display_->link_.Open(port, deadline_);
  if (display_->link_.state() != LinkState::kRefused) display_->StartWatcher();
  return opened;
}

void LockedDisplay::Close() {
  display_->effects_.Stop(display_->screen_.commands());
  display_->link_.Close(deadline_);
  // Joined once the lock is released: both may be waiting for it.
  if (display_->worker_.joinable()) {
    display_->worker_.request_stop();
    worker_ = std::move(display_->worker_);
  }
  if (display_->watcher_.thread.joinable()) {
    // A second close in one call lets the first one's thread end on its own:
    // joining it here, with the lock held, could wait for ever.
    if (watcher_ && watcher_->thread.joinable()) watcher_->thread.detach();
    watcher_ = display_->StopWatcher();
  }
}

}  // namespace displaylib
