/*
 * Polls the display on a timer and tells each listener when what it shows changes. Check compares
 * by every field but shown, numbers each change and stamps when the state last changed; the timer
 * handler checks, runs each round, then rearms. Start checks at once, so listeners hear the first
 * view before any wait.
 */
#include "view_watcher.h"

namespace xelfleet {

bool SameView(const DisplayView& a, const DisplayView& b) {
  return a.state == b.state && a.reason == b.reason && a.port == b.port && a.rows == b.rows &&
         a.columns == b.columns && a.screen == b.screen && a.blinking == b.blinking;
}

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ViewWatcher::ViewWatcher(asio::io_context& context, DisplayControl& display,
                         std::chrono::milliseconds interval)
    : display_(display), interval_(interval), timer_(context) {}

void ViewWatcher::Start() {
  running_ = true;
  Check();
  Schedule();
}

void ViewWatcher::Stop() {
  running_ = false;
  timer_.cancel();
}

void ViewWatcher::Check() {
  DisplayView now = display_.View();
  if (!seen_ || !SameView(now, view_)) {
    ViewChange change;
    change.before = seen_ ? view_ : DisplayView{};
    change.stateChanged = !seen_ || now.state != view_.state;
    if (change.stateChanged) stateSince_ = NowMillis();
    change.changes = ++changes_;
    change.stateSince = stateSince_;
    change.now = now;
    view_ = std::move(now);
    seen_ = true;
    for (const Listener& listener : listeners_) listener(change);
  } else {
    // shown is left out of SameView, so it is kept current without telling listeners.
    view_.shown = now.shown;
  }
}

void ViewWatcher::Schedule() {
  timer_.expires_after(interval_);
  timer_.async_wait([this](boost::system::error_code error) {
    // running_ also stops a wait that completed before Stop could cancel it.
    if (error || !running_) return;
    Check();
    for (const auto& round : rounds_) round();
    Schedule();
  });
}

}  // namespace xelfleet
