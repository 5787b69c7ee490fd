// A pseudo-terminal standing in for a serial line in benchmarks: the module
// opens the device side by path, and a drain reads everything that arrives on
// the controlling side, as fast as it comes, so that no writer ever waits for
// room.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pseudo_terminal.h"

namespace xelbench {

class PtyLine {
 public:
  // keep: also keep what arrives (TakeReceived), not only count it.
  explicit PtyLine(bool keep = false) : drain_(Checked(terminal_).controller(), keep) {}

  const std::string& path() const { return terminal_.path(); }

  // Bytes that arrived so far.
  size_t count() const { return drain_.count(); }

  // Waits until count() reaches at least n (or two seconds pass).
  void WaitForCount(size_t n) { drain_.WaitForCount(n, std::chrono::seconds(2)); }

  // What arrived so far (with keep only) and forgets it.
  std::string TakeReceived() { return drain_.Take(); }

 private:
  // A benchmark without its line measures nothing: it stops the program.
  static const platform::PseudoTerminal& Checked(const platform::PseudoTerminal& terminal) {
    if (!terminal.ok()) {
      std::fprintf(stderr, "pseudo-terminal: %s\n", terminal.error().text.c_str());
      std::exit(1);
    }
    return terminal;
  }

  platform::PseudoTerminal terminal_;
  platform::LineDrain drain_;
};

}  // namespace xelbench
