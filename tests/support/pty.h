// A pseudo-terminal pair for tests: the module opens the device side by path,
// the test reads and inspects the other side.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>

namespace xeltest {

class PseudoTerminal {
 public:
  PseudoTerminal();  // fails the test when none can be had
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Path of the device side (e.g. /dev/pts/3), for the module to open.
  const std::string& path() const { return path_; }
  // The controlling side's descriptor.
  int fd() const { return master_; }

  // Reads what has arrived until count bytes came or timeout passed.
  std::string Read(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // Reads whatever arrives until the line has been quiet for quiet.
  std::string ReadAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
  // Line settings of the device side as they are now.
  termios DeviceSettings() const;
  // Closes the controlling side (the other end vanishes).
  void CloseController();

 private:
  int master_ = -1;
  int keeper_ = -1;  // keeps the device side's settings alive between opens
  std::string path_;
};

}  // namespace xeltest
