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
#include <cerrno>

#include "display.h"
#include "platform/port_name.h"

namespace displaylib {

namespace {

// What a display that was just opened gets to take its restored screen, on
// top of the bytes' time on the line, before it counts as gone again.
constexpr std::chrono::milliseconds kRestoreSlack{200};

}  // namespace

void Display::CheckPresent() {
  const platform::PortIdentity& held = link_.identity();
  if (!held.known) return;
  if (platform::IdentifyPort(link_.name()) != held) {
    link_.Lose("the port's name no longer leads to the device that was open", false);
  }
}

void Display::Install(OpenedPort opened) {
  if (opened.device == nullptr) {
    link_.Missed(opened.error);
    return;
  }
  link_.Adopt(std::move(opened));
  const std::string bytes = screen_.RestoreBytes() + effects_.ResumeBytes(screen_);
  link_.Write(bytes, Clock::now() + kRestoreSlack);
}

void Display::RunWatcher(std::stop_token stop, uint64_t session,
                         std::shared_ptr<platform::PortWatch> watch, std::promise<void> finished) {
  const auto gone = [](LinkState state) {
    return state == LinkState::kAway || state == LinkState::kAbsent;
  };
  LinkState seen = LinkState::kPresent;
  bool changed = true;  // the first look comes at once
  bool byEvents = false;
  Clock::time_point retryAt = Clock::time_point::max();
  Clock::time_point notBefore = Clock::now();
  // When to try next: on the next event, or on the timer where none will
  // tell (and then not before it, so that the port's own close does not
  // count as its return).
  const auto schedule = [&](Clock::time_point now) {
    const bool byTimer = link_.retryByTimer() || !byEvents;
    retryAt = byTimer ? now + kRetryInterval : Clock::time_point::max();
    notBefore = link_.retryByTimer() ? retryAt : now;
  };
  for (;;) {
    std::string name;
    uint32_t baud = 0;
    platform::Parity parity = platform::Parity::None;
    bool openAway = false;
    Clock::time_point until = Clock::time_point::max();
    {
      std::unique_lock lock(mutex_);
      if (stop.stop_requested() || link_.session() != session) break;
      name = link_.name();
      baud = link_.baud();
      parity = link_.parity();
      // Watched again before looking, so that no change after the look is
      // missed; where the name leads may have changed.
      byEvents = watch->Watch(name, link_.hangUpHandle());
      // A device that hung up says so when asked; a network server
      // announces nothing but the end of its session, which shows only when
      // looked at: look on the timer.
      const bool network = platform::IsNetworkPortName(name);
      if (changed || network) link_.LoseIfGone();
      if (link_.state() == LinkState::kPresent && changed) CheckPresent();
      const Clock::time_point now = Clock::now();
      bool due = false;
      if (gone(link_.state()) && !gone(seen)) {
        // Just gone (or not had at the start): the display may already be
        // back under its name, unless only the timer can tell.
        schedule(now);
        due = !link_.retryByTimer();
      } else if (gone(link_.state())) {
        due = (changed && byEvents && now >= notBefore) || now >= retryAt;
      }
      if (due) {
        // A name that leads nowhere (or through a link whose owner has
        // ended) is not opened at all, so that no terminal of another
        // program is ever touched.
        const platform::PortIdentity leadsTo = platform::IdentifyPort(name);
        if (leadsTo.known && !leadsTo.exists) {
          link_.Missed(platform::ErrorOf(std::errc::no_such_file_or_directory,
                                         "the port's name leads to no device"));
        } else if (link_.endedForGood()) {
          link_.Missed(platform::ErrorOf(
              std::errc::no_such_device,
              "the pseudo-terminal has ended and its number may now be another program's; "
              "a display kept under a link (xel-vdisplay --link) is taken again when it returns"));
        } else if (platform::IsNetworkPortName(name)) {
          openAway = true;
        } else {
          // A local port opens without waiting.
          Install(OpenPort(name, baud, kCallBudget, parity));
        }
        if (!openAway && link_.state() != LinkState::kPresent) schedule(now);
      }
      seen = link_.state();
      if (gone(seen)) until = retryAt;
      if (seen == LinkState::kPresent && network) until = now + kRetryInterval;
      Publish();
    }
    if (openAway) {
      // A network port is opened without the lock: resolving and connecting
      // may take the whole budget, and calls answer meanwhile.
      OpenedPort opened = OpenPort(name, baud, kCallBudget, parity);
      std::unique_lock lock(mutex_);
      if (stop.stop_requested() || link_.session() != session) {
        lock.unlock();
        if (opened.device != nullptr) opened.device->Close();
        break;
      }
      if (gone(link_.state())) Install(std::move(opened));
      if (link_.state() != LinkState::kPresent) schedule(Clock::now());
      seen = link_.state();
      Publish();
      lock.unlock();
      // Not taken: the display came back another way meanwhile.
      if (opened.device != nullptr) opened.device->Close();
      changed = false;
      continue;
    }
    changed = watch->Wait(until) != platform::PortWatch::Woken::kTimedOut;
  }
  finished.set_value();
}

}  // namespace displaylib
