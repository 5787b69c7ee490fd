// The one display the library drives: its link (the port, and whether the
// display is there), its screen (what the library last wrote: rows, cursor,
// profile, total) and the effect that may be running on it, behind one lock.
//
// The lock's rule lives in the types: everything that reads or changes the
// display goes through a LockedDisplay, which only exists while the lock is
// held. The entry points get one only through WithDisplay (entry_points.cpp, the
// EntryGate below); the library's two threads, the effect worker and the
// watcher, take the lock themselves. Nothing hands out a mutable reference.
//
// Every call has one time budget, kCallBudget, for everything it waits on:
// the lock (while another call, the worker or the watcher writes) and its own
// write. A display that goes away (its device hangs up or disappears, a write
// fails) is left to the watcher (watcher.cpp), which takes the port again on
// its own thread when the display returns and brings it back to the screen
// the library keeps, a running effect included; calls meanwhile answer at
// once, without touching the port.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "Pkg_Xel01500/display_status.h"
#include "deadline_mutex.h"
#include "effects.h"
#include "link.h"
#include "platform/port_watch.h"
#include "platform/timeout.h"
#include "screen.h"

namespace displaylib {

// How long any call may wait, in all, on a line that makes no progress:
// the platform's call budget, for every kind of port.
using platform::kCallBudget;
// How often the watcher tries a port again where no event tells it when.
constexpr std::chrono::milliseconds kRetryInterval{500};

class LockedDisplay;

class Display {
 public:
  // The display of this process. It is never destroyed, so that a thread
  // of the library still running at process exit finds it intact.
  static Display& Instance();

  // What the library last published of its display (state, port, screen).
  // Waits for no display: the status has a small lock of its own.
  XelDisplayStatus Status() const;

 private:
  friend class LockedDisplay;
  friend class EntryGate;

  // A thread of the watcher's, and a way to know it has finished.
  struct WatcherThread {
    std::jthread thread;
    std::future<void> finished;
    std::shared_ptr<platform::PortWatch> watch;
  };

  Display();

  // The display under its lock, taken by deadline; none when the lock was
  // not had by then.
  std::optional<LockedDisplay> Lock(Clock::time_point deadline);

  // Publishes the state and the screen for Status; called with the lock held.
  void Publish();

  void RunEffects(std::stop_token stop);
  void RunWatcher(std::stop_token stop, uint64_t session,
                  std::shared_ptr<platform::PortWatch> watch, std::promise<void> finished);

  // Starts the watcher for the link's current session (lock held).
  void StartWatcher();
  // Stops the watcher (lock held); it is joined by whoever holds the result
  // once the lock is released.
  WatcherThread StopWatcher();
  // Tells the watcher to look again (after a display was lost).
  void WakeWatcher();

  // The watcher's steps (watcher.cpp). With the lock held: what has changed
  // since the last look (the display gone, or its name leading elsewhere);
  // taking the port back when a try is due (a network port is handed out to
  // be opened without the lock, by OpenAway); when to look next.
  struct Watcher;
  struct PortRequest;
  void Notice(Watcher& watcher, bool changed);
  std::optional<PortRequest> TryIfDue(Watcher& watcher, bool changed, Clock::time_point now);
  Clock::time_point NextLook(Watcher& watcher, Clock::time_point now);
  // Opens a network port without the lock and installs it; false when the
  // session has ended meanwhile.
  bool OpenAway(Watcher& watcher, const PortRequest& request);
  // When to try again after a failed try or a loss.
  void Schedule(Watcher& watcher, Clock::time_point now);
  // Whether the present display still is what its name leads to.
  void CheckPresent();
  // Takes opened in place of an absent or away display and brings it back
  // to the screen.
  void Install(OpenedPort opened);

  DeadlineMutex mutex_;
  std::condition_variable_any wake_;  // a new effect, or the worker is to stop
  Link link_;
  Screen screen_;
  Effects effects_;
  std::jthread worker_;  // started by the first effect of a session
  WatcherThread watcher_;

  mutable std::mutex statusMutex_;
  XelDisplayStatus status_{};
};

// The display while its lock is held, for one call with a deadline. What it
// hands out is read-only or a copy; changes go through its functions.
// Threads that a call ends are joined when it goes, after the lock is
// released.
class LockedDisplay {
 public:
  LockedDisplay(LockedDisplay&&) = default;
  LockedDisplay& operator=(LockedDisplay&&) = delete;
  ~LockedDisplay();

  Clock::time_point deadline() const { return deadline_; }

  LinkState state() const { return display_->link_.state(); }
  // Whether a port is asked for and may be had: present, away or absent.
  bool HasPort() const;
  const Profile& profile() const { return display_->screen_.profile(); }
  const std::string& Row(int row) const { return display_->screen_.Row(row); }
  int64_t totalCents() const { return display_->screen_.totalCents(); }

  // Writes bytes on a present display: kSuccess (also for no bytes), or
  // kCommunicationError when they do not get through (the display is then
  // away). An away display answers kCommunicationError and an absent one
  // kPortNotOpen at once, as does a closed or refused port.
  int32_t Send(std::string_view bytes);

  // Stops the running effect, if any, and returns the bytes that end it.
  std::string StopEffect() { return display_->effects_.Stop(display_->screen_.commands()); }
  // Runs effect from now on, on the library's worker thread.
  void StartEffect(Effect effect);

  void SetRow(int row, std::string line) { display_->screen_.SetRow(row, std::move(line)); }
  void RecordText(int row, int column, std::string_view text) {
    display_->screen_.RecordText(row, column, text);
  }
  void ShiftIn(int row, char letter) { display_->screen_.ShiftIn(row, letter); }
  void ClearScreen() { display_->screen_.Clear(); }
  void SetCursorShown(bool shown) { display_->screen_.SetCursorShown(shown); }
  void SetTotalCents(int64_t cents) { display_->screen_.SetTotalCents(cents); }
  void SetProfile(const Profile& profile) { display_->screen_.SetProfile(profile); }
  const CommandSet& commands() const { return display_->screen_.commands(); }
  bool cursorShown() const { return display_->screen_.cursorShown(); }
  Place cursor() const { return display_->screen_.cursor(); }
  void SetCursor(Place place) { display_->screen_.SetCursor(place); }
  // The bytes that initialize a display just opened (screen.h).
  std::string InitializeBytes() { return display_->screen_.InitializeBytes(); }
  // The fewest bytes that bring the display to the screen kept (render.h).
  std::string Render() { return display_->screen_.Render(); }
  std::string ClearBytes() { return display_->screen_.ClearBytes(); }
  bool CursorAt(Place place) const { return display_->screen_.CursorAt(place); }
  void CursorMoved() { display_->screen_.CursorMoved(); }
  // The display shows the rows kept by its own doing (screen.h).
  void ShownAsKept() { display_->screen_.ShownAsKept(); }
  void SetParity(platform::Parity parity) { display_->link_.SetParity(parity); }
  uint32_t baud() const { return display_->link_.baud(); }
  bool SetBaud(uint32_t baud) { return display_->link_.SetBaud(baud); }

  // Starts a session on port: a blank screen, and the port opened by the
  // deadline. True when it is open; otherwise the port is absent (the
  // watcher takes it when it can be had) or refused.
  bool Open(const std::string& port);

  // Ends the session: the running effect is dropped without its closing
  // bytes (send them first) and the port closed.
  void Close();

 private:
  friend class Display;
  LockedDisplay(Display& display, std::unique_lock<DeadlineMutex> lock, Clock::time_point deadline)
      : display_(&display), lock_(std::move(lock)), deadline_(deadline) {}

  Display* display_;
  std::unique_lock<DeadlineMutex> lock_;
  Clock::time_point deadline_;
  // Threads this call ended, joined once the lock is released.
  std::jthread worker_;
  std::optional<Display::WatcherThread> watcher_;
};

}  // namespace displaylib
