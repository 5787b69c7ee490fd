// The library's link to its display: the port's name, the open device, the
// line settings, and whether the display is there. A display that goes
// away keeps its name, so that the watcher (watcher.cpp) can take the port
// again when it returns; a port that could not be had when it was asked for
// is kept the same way, unless waiting cannot mend what was wrong with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/port_watch.h"
#include "platform/serial_device.h"

namespace displaylib {

using Clock = std::chrono::steady_clock;

enum class LinkState : uint8_t {
  kClosed,   // no port asked for
  kPresent,  // open, and it took what was written
  kAway,     // was present and has gone: taken again when it returns
  kAbsent,   // not had since it was asked for: taken when it can be
  kRefused,  // cannot be had, and waiting will not mend it
};

// A device opened for a display, or why not.
struct OpenedPort {
  std::unique_ptr<platform::SerialDevice> device;
  platform::SerialSettings settings;  // as applied
  platform::SystemError error;        // when device is null
};

// Opens name (a port name, as the direct path names it) at baud, 8 data
// bits, parity, 1 stop bit, for exclusive use, taking no longer than budget
// (a network port's resolution, connection and confirmations). Nothing stays
// open when a step fails.
OpenedPort OpenPort(const std::string& name, uint32_t baud, std::chrono::milliseconds budget,
                    platform::Parity parity = platform::Parity::None);

class Link {
 public:
  LinkState state() const { return state_; }
  const std::string& name() const { return name_; }
  // Why the display is away, absent or refused, in the system's words.
  const std::string& reason() const { return reason_; }
  // Counts sessions: each Open and Close starts a new one.
  uint64_t session() const { return session_; }
  // Whether the last failure is one no event will announce the end of (a
  // port held by another party, a line that stalled, a network port): the
  // watcher then tries again on its timer.
  bool retryByTimer() const { return retryByTimer_; }
  // Whether the port is a network port: no event announces anything of it,
  // so every retry of it is on the timer and its end shows only when looked
  // at.
  bool network() const { return network_; }
  uint32_t baud() const { return baud_; }
  // The parity the display's model takes (profiles.h), for every open.
  platform::Parity parity() const { return parity_; }
  void SetParity(platform::Parity parity) { parity_ = parity; }
  // What a watch waits on for the open device's hang-up; -1 for none.
  int hangUpHandle() const { return device_ != nullptr ? device_->HangUpHandle() : -1; }
  // What the name led to when it was last opened.
  const platform::PortIdentity& identity() const { return identity_; }

  // Starts a session on name and opens it by deadline. True when it is open
  // (present); otherwise absent, or refused when waiting will not mend it.
  bool Open(const std::string& name, Clock::time_point deadline);

  // Whether the watcher may open the port again by itself, now that its
  // name leads to leadsTo; if not, the reason is kept (as Missed does).
  // Never a pseudo-terminal named by its number: the system hands the
  // number to the next program that asks for a terminal, so once it has
  // been absent, busy or lost it proves nothing. Never a name that leads to
  // no device, or (once a link on the way has had an owner record this
  // session) one whose link has no owner record now.
  bool MayRetake(const platform::PortIdentity& leadsTo);

  // Takes opened (a device opened for this session): present. False, with
  // the device closed and the link as it was, when the name no longer leads
  // to that very device through links whose owners run (it may have changed
  // between the open and this look); nothing has been written to it then.
  bool Adopt(OpenedPort opened);

  // Keeps why an attempt of the watcher's to open the port failed.
  void Missed(const platform::SystemError& error);

  // Writes bytes by deadline. False when they do not get through; the
  // display is then away.
  bool Write(std::string_view bytes, Clock::time_point deadline);

  // The display has gone (reason says how): the device is closed, what the
  // line had not taken is dropped, and the display is away. announced: the
  // system announces its return (otherwise the watcher tries on its timer).
  void Lose(const std::string& reason, bool announced);
  // Loses a present port whose device says it has gone (a local device that
  // hung up, a network session the server ended). True when it did.
  bool LoseIfGone();

  // Ends the session: output still queued gets until deadline to leave.
  void Close(Clock::time_point deadline);

  // Applies baud to the open port (if any) and keeps it for later opens.
  // False, keeping the old rate, when the port refuses it.
  bool SetBaud(uint32_t baud);

 private:
  void Fail(const platform::SystemError& error);
  // The one place that says how the watcher learns of the port's return.
  void RetryWhen(bool announced) { retryByTimer_ = network_ || !announced; }

  LinkState state_ = LinkState::kClosed;
  std::string name_;
  std::string reason_;
  uint64_t session_ = 0;
  bool retryByTimer_ = false;
  bool network_ = false;
  // What the name was when the session began: a pseudo-terminal's bare
  // number; and whether a link on its way has had an owner record (sticky
  // for the session).
  bool bareNumber_ = false;
  bool ownerRecorded_ = false;
  uint32_t baud_ = 9600;
  platform::Parity parity_ = platform::Parity::None;
  std::unique_ptr<platform::SerialDevice> device_;
  platform::SerialSettings settings_;  // as applied to the open port
  platform::PortIdentity identity_;
};

}  // namespace displaylib
