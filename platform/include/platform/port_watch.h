// Telling when a port name comes to stand for another device, or for none:
// the file system entries a local port name leads through, watched for
// changes, and what the name leads to at a moment.
//
// On Linux the watch is driven by the system's events (inotify) on the
// folders of the name, of each link on its way and of the device, so that a
// display that returns (a link made again, a device node that appears, a port
// that its holder lets go) is seen at once; the open device's hang-up wakes
// it too. Where the system gives no events (Windows; network ports on every
// system), Watch says so and the caller looks again on a timer of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/error.h"

namespace platform {

// What a port name leads to at a moment. known is false where the system
// cannot tell (network ports, Windows); then nothing else counts.
struct PortIdentity {
  bool known = false;
  bool exists = false;  // the name leads to a device, through links whose owners run
  uint64_t device = 0;  // the device file's file system and number there
  uint64_t inode = 0;
  uint64_t special = 0;  // the device it stands for (major and minor)
  // The device side of a pseudo-terminal: once it ends, the system hands its
  // number to whichever program asks for a terminal next.
  bool pseudoTerminal = false;
  // The name is a symbolic link (a stable name such as /dev/serial/by-id/...,
  // or a virtual display's --link), which whoever made it points at the
  // display's device anew, whatever its number.
  bool throughLink = false;
  // A link on the way has an owner record beside it (platform/
  // owner_record.h), whether or not its owner runs.
  bool ownerRecorded = false;
  bool operator==(const PortIdentity&) const = default;
};

// What portName (a port name as platform/port_name.h reads it) leads to now,
// following symbolic links. A link with an owner record beside it
// (LINK.owner, kept locked by the program that made the link, see
// platform/owner_record.h) leads nowhere once that owner has ended. Given
// openHandle (a device's HangUpHandle, just opened under portName), the
// name leads somewhere only if it leads to that very device.
PortIdentity IdentifyPort(const std::string& portName, int openHandle = -1);

class PortWatch {
 public:
  virtual ~PortWatch() = default;

  // Watches the entries portName leads through from now on, and the open
  // device's hang-up (hangUpHandle, see SerialDevice::HangUpHandle; -1 for
  // none), in place of what was watched before. Call it again after each
  // change: where the name leads may have changed too. False when no events
  // come for this name on this system (nothing is watched then).
  virtual bool Watch(const std::string& portName, int hangUpHandle) = 0;

  enum class Woken : uint8_t { kChanged, kWoken, kTimedOut };

  // Waits until a watched entry changes or the watched device hangs up
  // (kChanged), Wake is called (kWoken, also for a call made before the wait
  // began), or deadline passes.
  virtual Woken Wait(std::chrono::steady_clock::time_point deadline) = 0;

  // Ends the current or the next Wait; safe from any thread.
  virtual void Wake() = 0;
};

// A watch, or null when the system refuses one (out of descriptors), with
// *error (if given) set to the system's reason.
std::unique_ptr<PortWatch> CreatePortWatch(SystemError* error = nullptr);

}  // namespace platform
