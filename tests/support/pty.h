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

// Taken by a test that hands a terminal's number back to the system and then
// opens terminals until one gets that number again (the system hands out the
// lowest free one). Two such tests at once, in two test processes, take each
// other's numbers round after round; so they take turns, through a lock on a
// file that every test process finds (flock, let go when the object ends).
// Other tests' terminals come and go meanwhile: such a test still plays a
// round again when another program got the number first.
class TerminalNumberTurn {
 public:
  TerminalNumberTurn();
  ~TerminalNumberTurn();
  TerminalNumberTurn(const TerminalNumberTurn&) = delete;
  TerminalNumberTurn& operator=(const TerminalNumberTurn&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace xeltest
