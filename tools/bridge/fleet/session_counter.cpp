/*
 * Hands out rising session numbers and keeps each in a file, written through a temporary file
 * renamed over it; DefaultStateDirectory picks the directory from the environment.
 */
#include "session_counter.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace xelfleet {

uint64_t SessionCounter::Next(std::string* error) {
  error->clear();
  uint64_t stored = 0;
  {
    std::ifstream in(path_);
    if (in) in >> stored;
  }
  // E.g. stored 41 and last_ 0 give 42; a file rewritten to 10 while last_ is 42 gives 43, so
  // numbers never fall within a run.
  uint64_t next = std::max(stored, last_) + 1;
  if (stored == 0 && last_ == 0) {
    // A first number when nothing is stored yet. Should the file be lost,
    // numbers from the clock still rise above the ones given before.
    std::ifstream probe(path_);
    // Only with no file at all is the seed the clock's seconds times 1000; a file holding 0 gives
    // 1.
    if (!probe) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch());
      next = static_cast<uint64_t>(seconds.count()) * 1000;
    }
  }
  // last_ is set before writing, so a failed write still leaves later numbers rising.
  last_ = next;
  std::error_code failure;
  const std::filesystem::path file(path_);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), failure);
  const std::string temporary = path_ + ".new";
  FILE* out = std::fopen(temporary.c_str(), "w");
  if (!out) {
    *error = "cannot write " + temporary + ": " + std::strerror(errno);
    return next;
  }
  const bool written = std::fprintf(out, "%llu\n", static_cast<unsigned long long>(next)) > 0;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path_.c_str()) != 0) {
    *error = "cannot write " + path_ + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
  }
  return next;
}

std::string DefaultStateDirectory() {
  if (const char* systemd = std::getenv("STATE_DIRECTORY"); systemd && *systemd) {
    std::string first(systemd);
    // The variable may list several directories separated by colons; the first is used.
    return first.substr(0, first.find(':'));
  }
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
    return std::string(xdg) + "/xel-bridge";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/state/xel-bridge";
  return "";
}

}  // namespace xelfleet
