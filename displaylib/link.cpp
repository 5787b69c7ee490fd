#include "link.h"

#include <algorithm>

#include "platform/port_name.h"
#include "platform/port_watch.h"
#include "platform/timeout.h"

namespace displaylib {

namespace {

// A write ends within what is left until deadline, unless its bytes need
// more time on the line at this rate (10 bit times each), in which case it
// gets their wire time and no more; past that it counts as failed.
platform::SerialTimeouts TimeoutsFor(uint32_t baud, Clock::time_point deadline, size_t bytes = 0) {
  const auto left = std::chrono::floor<std::chrono::milliseconds>(deadline - Clock::now());
  return platform::WriteTimeoutsWithin(
      std::clamp(left, std::chrono::milliseconds(0), platform::kCallBudget), baud, bytes);
}

// The port's own end (a socket shut, a descriptor let go) and the call's
// return take a few milliseconds, more on a busy machine: the waits of a
// close end this much before the call's second, so that the whole call keeps
// to it.
constexpr std::chrono::milliseconds kCloseReserve{50};

// Failures that waiting cannot mend: a name that is no port at all, or a
// device the display cannot be driven on.
bool IsLasting(const std::error_code& code) {
  using std::errc;
  return code == errc::invalid_argument || code == errc::filename_too_long ||
         code == errc::inappropriate_io_control_operation || code == errc::is_a_directory ||
         code == errc::not_a_directory || code == errc::too_many_symbolic_link_levels;
}

// Failures whose end the system announces on Linux (the name or the device
// appears, the holder closes the port); anything else is tried again on a
// timer.
bool IsAnnounced(const std::error_code& code) {
  using std::errc;
  return code == errc::no_such_file_or_directory || code == errc::no_such_device_or_address ||
         code == errc::no_such_device || code == errc::permission_denied ||
         code == errc::operation_not_permitted;
}

}  // namespace

OpenedPort OpenPort(const std::string& name, uint32_t baud, std::chrono::milliseconds budget,
                    platform::Parity parity) {
  OpenedPort opened;
  std::unique_ptr<platform::SerialDevice> device = platform::CreateSerialDevice();
  if (device == nullptr) {
    opened.error = platform::ErrorOf(std::errc::not_enough_memory, "out of memory");
    return opened;
  }
  // The device takes port names as the direct path gives them, so both name
  // a port the same way (platform/port_name.h).
  platform::SerialSettings settings;
  bool ready = device->OpenWithin(name, budget) && device->ReadSettings(settings) &&
               device->SetQueueSizes(256, 256);
  if (ready) {
    settings.baudRate = baud;
    settings.dataBits = 8;
    settings.parity = parity;
    settings.stopBits = platform::StopBits::One;
    ready = device->ApplySettings(settings);
    // A pseudo-terminal carries no parity (Linux keeps none in its frame):
    // a virtual display of a model with parity takes the bytes without it.
    if (!ready && parity != platform::Parity::None && platform::IdentifyPort(name).pseudoTerminal) {
      settings.parity = platform::Parity::None;
      ready = device->ApplySettings(settings);
    }
  }
  if (!ready) {
    opened.error = device->LastError();
    device->Close();
    return opened;
  }
  opened.device = std::move(device);
  opened.settings = settings;
  return opened;
}

bool Link::Open(const std::string& name, Clock::time_point deadline) {
  Close(deadline);
  ++session_;
  name_ = name;
  network_ = platform::IsNetworkPortName(name);
  const platform::PortIdentity named = platform::IdentifyPort(name);
  bareNumber_ = named.pseudoTerminal && !named.throughLink;
  ownerRecorded_ = named.ownerRecorded;
  state_ = LinkState::kAbsent;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  OpenedPort opened = OpenPort(name, baud_, std::max(left, std::chrono::milliseconds(1)), parity_);
  if (opened.device == nullptr) {
    Fail(opened.error);
    if (IsLasting(opened.error.code)) state_ = LinkState::kRefused;
    return false;
  }
  return Adopt(std::move(opened));
}

bool Link::MayRetake(const platform::PortIdentity& leadsTo) {
  if (bareNumber_) {
    Fail(platform::ErrorOf(
        std::errc::no_such_device,
        "a pseudo-terminal named by its number is not taken again by itself: the number may now "
        "be another program's; the host's next start opens it, and a display kept under a link "
        "(xel-vdisplay --link) is taken again when it returns"));
    return false;
  }
  if (leadsTo.known && !leadsTo.exists) {
    Fail(platform::ErrorOf(std::errc::no_such_file_or_directory,
                           "the port's name leads to no device"));
    return false;
  }
  if (leadsTo.known && ownerRecorded_ && !leadsTo.ownerRecorded) {
    Fail(platform::ErrorOf(std::errc::no_such_file_or_directory,
                           "the port's link has lost its owner record; it is followed again only "
                           "while an owner runs and keeps one"));
    return false;
  }
  return true;
}

bool Link::Adopt(OpenedPort opened) {
  // Before any byte: what the name leads to now is the device opened.
  const platform::PortIdentity identity =
      platform::IdentifyPort(name_, opened.device->HangUpHandle());
  const bool recorded = ownerRecorded_ || identity.ownerRecorded;
  if (identity.known && (!identity.exists || (recorded && !identity.ownerRecorded))) {
    opened.device->Close();
    Fail(platform::ErrorOf(std::errc::no_such_file_or_directory,
                           "the port's name no longer leads to the device that was opened"));
    return false;
  }
  ownerRecorded_ = recorded;
  device_ = std::move(opened.device);
  settings_ = opened.settings;
  identity_ = identity;
  state_ = LinkState::kPresent;
  reason_.clear();
  retryByTimer_ = false;
  return true;
}

void Link::Missed(const platform::SystemError& error) { Fail(error); }

void Link::Fail(const platform::SystemError& error) {
  reason_ = error.text;
  RetryWhen(IsAnnounced(error.code));
}

bool Link::Write(std::string_view bytes, Clock::time_point deadline) {
  if (state_ != LinkState::kPresent) return false;
  if (bytes.empty()) return true;
  uint32_t written = 0;
  if (device_->ApplyTimeouts(TimeoutsFor(baud_, deadline, bytes.size())) &&
      device_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written) &&
      written == bytes.size()) {
    return true;
  }
  // A line that stalled may take bytes again; only the timer tells.
  const platform::SystemError error = device_->LastError();
  Lose(error.text, error.code && error.code != std::errc::timed_out &&
                       error.code != std::errc::resource_unavailable_try_again);
  return false;
}

bool Link::LoseIfGone() {
  if (state_ != LinkState::kPresent || device_ == nullptr || !device_->HasGone()) return false;
  // A local device's return is announced by its name (platform/
  // port_watch.h).
  Lose(device_->LastError().text, true);
  return true;
}

void Link::Lose(const std::string& reason, bool announced) {
  // What the line did not take is dropped with the port (closing never
  // waits on a stalled line); the display's screen is no longer known, so
  // the next open restores all of it.
  if (device_ != nullptr) device_->Close();
  device_.reset();
  state_ = LinkState::kAway;
  reason_ = reason;
  RetryWhen(announced);
}

void Link::Close(Clock::time_point deadline) {
  if (device_ != nullptr) {
    // What is left of the call is the whole close: a local port's queue gets
    // it to leave, and a network port's server gets it to confirm what it
    // was sent and end the session, the time its line needs for the last
    // screen included (a serial server may throw away what its line has not
    // yet carried when the session ends: ser2net flushes its device).
    device_->ApplyTimeouts(TimeoutsFor(baud_, deadline - kCloseReserve));
    device_->Close();
  }
  device_.reset();
  if (state_ != LinkState::kClosed) ++session_;
  state_ = LinkState::kClosed;
  name_.clear();
  reason_.clear();
  identity_ = {};
  network_ = false;
  bareNumber_ = false;
  ownerRecorded_ = false;
}

bool Link::SetBaud(uint32_t baud) {
  if (device_ != nullptr) {
    platform::SerialSettings settings = settings_;
    settings.baudRate = baud;
    if (!device_->ApplySettings(settings)) return false;
    settings_ = settings;
  }
  baud_ = baud;
  return true;
}

}  // namespace displaylib
