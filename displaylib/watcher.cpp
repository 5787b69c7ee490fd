// The watcher: a thread of the library that keeps a display's port while the
// host is idle. It notices a display that has gone (the device hung up, or
// its name no longer leads to the device the library holds: the device or
// its link removed, the link's owner ended) and one that comes back (the name
// leads to a device again, a port that its holder lets go), takes the port
// and brings the display back to the screen the library keeps, a running
// effect included.
//
// On Linux it waits for the system's events on the name (platform/
// port_watch.h), so a display is back within moments of its return; where no
// event comes (Windows, network ports, a port held by another party, a line
// that stalled) it tries again every kRetryInterval. Calls never open a port
// themselves while the display is away: they answer at once.
//
// Each round of the watcher is four steps, the first three with the lock
// held: Notice what has changed, TryIfDue to take the port back, NextLook
// to say when to look again; then it waits for an event or that time. A
// network port is opened without the lock (OpenAway), as connecting may
// take the whole budget.
#include <optional>

#include "display.h"

namespace displaylib {

namespace {

// What a display that was just opened gets to take its restored screen, on
// top of the bytes' time on the line, before it counts as gone again.
constexpr std::chrono::milliseconds kRestoreSlack{200};

bool Gone(LinkState state) { return state == LinkState::kAway || state == LinkState::kAbsent; }

constexpr Clock::time_point kNever = Clock::time_point::max();

}  // namespace

// What one session's watcher knows between its rounds.
struct Display::Watcher {
  std::stop_token stop;
  uint64_t session;
  std::shared_ptr<platform::PortWatch> watch;
  // The link's state when the watcher last looked: a display that was
  // present then and is gone now has just gone.
  LinkState seen = LinkState::kPresent;
  // Whether the system announces changes of the name (local ports on Linux).
  bool byEvents = false;
  // The next try on the timer; kNever when an event will tell.
  Clock::time_point retryAt = kNever;
  // No event counts before then: the port's own close, just after a failure
  // that only the timer can tell the end of, is no return.
  Clock::time_point eventsFrom = Clock::now();

  bool Ended(const Link& link) const { return stop.stop_requested() || link.session() != session; }
};

// A network port that the watcher opens without the lock.
struct Display::PortRequest {
  std::string name;
  uint32_t baud;
  platform::Parity parity;
};

void Display::CheckPresent() {
  const platform::PortIdentity& held = link_.identity();
  if (!held.known) return;
  if (platform::IdentifyPort(link_.name()) != held) {
    link_.Lose("the port's name no longer leads to the device that was open", true);
  }
}

void Display::Install(OpenedPort opened) {
  if (opened.device == nullptr) {
    link_.Missed(opened.error);
    return;
  }
  if (!link_.Adopt(std::move(opened))) return;
  const std::string bytes = screen_.RestoreBytes() + effects_.ResumeBytes(screen_);
  link_.Write(bytes, Clock::now() + kRestoreSlack);
}

void Display::Schedule(Watcher& watcher, Clock::time_point now) {
  const bool byTimer = link_.retryByTimer() || !watcher.byEvents;
  watcher.retryAt = byTimer ? now + kRetryInterval : kNever;
  watcher.eventsFrom = link_.retryByTimer() ? watcher.retryAt : now;
}

void Display::Notice(Watcher& watcher, bool changed) {
  // Watched again before looking, so that no change after the look is
  // missed; where the name leads may have changed.
  watcher.byEvents = watcher.watch->Watch(link_.name(), link_.hangUpHandle());
  // A device that hung up says so when asked; a network server announces
  // nothing but the end of its session, which shows only when looked at:
  // looked at on the timer.
  if (changed || link_.network()) link_.LoseIfGone();
  if (link_.state() == LinkState::kPresent && changed) CheckPresent();
}

std::optional<Display::PortRequest> Display::TryIfDue(Watcher& watcher, bool changed,
                                                      Clock::time_point now) {
  if (!Gone(link_.state())) return std::nullopt;
  bool due = false;
  if (!Gone(watcher.seen)) {
    // Just gone (or not had at the start): the display may already be back
    // under its name, unless only the timer can tell.
    Schedule(watcher, now);
    due = !link_.retryByTimer();
  } else {
    due = (changed && watcher.byEvents && now >= watcher.eventsFrom) || now >= watcher.retryAt;
  }
  if (!due) return std::nullopt;
  // A name that leads nowhere, through a link whose owner has ended, or to a
  // terminal's bare number is not opened at all, so that no terminal of
  // another program is ever touched.
  if (link_.MayRetake(platform::IdentifyPort(link_.name()))) {
    if (link_.network()) return PortRequest{link_.name(), link_.baud(), link_.parity()};
    // A local port opens without waiting.
    Install(OpenPort(link_.name(), link_.baud(), kCallBudget, link_.parity()));
  }
  if (link_.state() != LinkState::kPresent) Schedule(watcher, now);
  return std::nullopt;
}

Clock::time_point Display::NextLook(Watcher& watcher, Clock::time_point now) {
  watcher.seen = link_.state();
  if (Gone(watcher.seen)) return watcher.retryAt;
  if (watcher.seen == LinkState::kPresent && link_.network()) return now + kRetryInterval;
  return kNever;
}

bool Display::OpenAway(Watcher& watcher, const PortRequest& request) {
  OpenedPort opened = OpenPort(request.name, request.baud, kCallBudget, request.parity);
  std::unique_lock lock(mutex_);
  if (!watcher.Ended(link_)) {
    // Not taken when the display came back another way meanwhile.
    if (Gone(link_.state())) Install(std::move(opened));
    if (link_.state() != LinkState::kPresent) Schedule(watcher, Clock::now());
    watcher.seen = link_.state();
    Publish();
  }
  const bool ended = watcher.Ended(link_);
  lock.unlock();
  if (opened.device != nullptr) opened.device->Close();
  return !ended;
}

void Display::RunWatcher(std::stop_token stop, uint64_t session,
                         std::shared_ptr<platform::PortWatch> watch, std::promise<void> finished) {
  Watcher watcher{std::move(stop), session, std::move(watch)};
  bool changed = true;  // the first look comes at once
  for (;;) {
    std::optional<PortRequest> away;
    Clock::time_point until = kNever;
    {
      std::unique_lock lock(mutex_);
      if (watcher.Ended(link_)) break;
      Notice(watcher, changed);
      const Clock::time_point now = Clock::now();
      away = TryIfDue(watcher, changed, now);
      if (!away) until = NextLook(watcher, now);
      Publish();
    }
    if (away) {
      if (!OpenAway(watcher, *away)) break;
      changed = false;
      continue;
    }
    changed = watcher.watch->Wait(until) != platform::PortWatch::Woken::kTimedOut;
  }
  finished.set_value();
}

}  // namespace displaylib
