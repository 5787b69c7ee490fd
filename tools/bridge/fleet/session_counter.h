// The lane's session number, kept in a file so that it rises across
// restarts: each connection to the broker takes the next one, and a will
// (which the broker may publish late) is told from a newer birth by it.
#pragma once

#include <cstdint>
#include <string>

namespace xelfleet {

class SessionCounter {
 public:
  // A counter kept in path (the file need not exist yet).
  explicit SessionCounter(std::string path) : path_(std::move(path)) {}

  // The next number, written to the file before it is returned (through a
  // new file renamed over the old, so that a crash leaves one or the other).
  // When the file cannot be read or written the numbers still rise within
  // this run, from the time of day, and *error says why (else it is cleared).
  uint64_t Next(std::string* error);

  const std::string& path() const { return path_; }

 private:
  const std::string path_;
  uint64_t last_ = 0;
};

// Where the lane keeps its files: $STATE_DIRECTORY (systemd's StateDirectory),
// else $XDG_STATE_HOME/xel-bridge, else ~/.local/state/xel-bridge; empty when
// none is known.
std::string DefaultStateDirectory();

}  // namespace xelfleet
