// The two tools as tests run them: xel-vdisplay as a child process showing
// plain snapshots, and xel-host run to its end.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "tests/tools/child_process.h"

namespace xeltest {

// A path in the tests' temporary folder, unique to this process.
std::string TempPath(const std::string& name);

// The whole content of a file; empty if it cannot be read.
std::string ReadFile(const std::string& path);

// text split at its line ends.
std::vector<std::string> Lines(const std::string& text);

// Writes bytes to the device at path, opened and closed for it.
void WriteTo(const std::string& path, const std::string& bytes);

// xel-vdisplay running in plain mode, logging bytes to a file and printing
// its screen when stopped.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(std::vector<std::string> extra = {});
  ~VirtualDisplay();

  const std::string& path() const { return path_; }

  // Stops the display with signal; returns its two rows.
  std::vector<std::string> Stop(int signal = SIGTERM);
  // What arrived, as the hex log has it (bytes separated by blanks).
  std::string Received() const;
  const std::string& out() const { return process_.out(); }
  ChildProcess& process() { return process_; }

 private:
  std::string hexFile_;
  ChildProcess process_;
  std::string path_;
};

struct HostRun {
  int status;
  std::string out;
  std::string err;
};

// Runs xel-host with args to its end.
HostRun RunHost(std::vector<std::string> args);

// The plain snapshots a virtual display printed, in order: each its two rows
// and its status line.
struct Snapshot {
  std::string row1;
  std::string row2;
  std::string status;
  bool operator==(const Snapshot&) const = default;
};
std::vector<Snapshot> Snapshots(const std::string& out);

}  // namespace xeltest
