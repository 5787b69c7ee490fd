// A pseudo-terminal pair for tests: the module opens the device side by path,
// the test reads and inspects the other side.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>

#include "platform/pseudo_terminal.h"

namespace xeltest {

class PseudoTerminal : public platform::PseudoTerminal {
 public:
  PseudoTerminal();  // fails the test when none can be had

  // The controlling side's descriptor.
  int fd() const { return controller(); }

  // Reads what has arrived until count bytes came or timeout passed.
  std::string Read(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
    return platform::PseudoTerminal::Read(count, timeout);
  }
  // Reads whatever arrives until the line has been quiet for quiet.
  std::string ReadAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
    return ReadUntilQuiet(quiet);
  }
  // Line settings of the device side as they are now.
  termios DeviceSettings() const;

  // Fills the line from the device side until it takes no more, as a display
  // that stopped reading leaves it (the controlling side is never read), so
  // that the next write on the device side waits. Returns how many bytes it
  // took; the line is raw afterwards.
  size_t Stall();
};

}  // namespace xeltest
