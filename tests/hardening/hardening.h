// What the hardening tests share: counting what the process holds, naming the
// operator messages shown, reaching a recording fixture library, and keeping
// the far side of a pseudo-terminal busy (draining it; tests/support/pty.h
// stalls one).
#pragma once

#include <string>

#include "platform/pseudo_terminal.h"
#include "tests/support/package_fixture.h"

namespace xelhard {

// What the process holds now: open descriptors and threads.
struct Held {
  int descriptors = 0;
  int threads = 0;
  bool operator==(const Held&) const = default;
};
Held HeldNow();
std::string Describe(const Held& held);

// What changed since `before`, or the empty text when the process holds the
// same descriptors and no more threads. A thread that was joined still shows in
// /proc for a moment after the join returns (the kernel reaps it a little
// later), so a count above `before` is read again for a few seconds before it
// counts; for the same reason `before` itself may count one thread too many.
std::string ChangeSince(const Held& before);

// The operator messages shown since the recorder was last cleared, as short
// names in order ("comm", "port", "param"; anything else quoted whole),
// separated by spaces; the empty text when none.
std::string ShownMessages();

// "true" or "false".
std::string Text(bool value);

// The recording fixture library next to the package of this process (see
// tests/fixtures/recording_library.cpp), reached directly. present() is false
// in scenarios without one.
class FixtureLibrary {
 public:
  FixtureLibrary();
  ~FixtureLibrary();
  FixtureLibrary(const FixtureLibrary&) = delete;
  FixtureLibrary& operator=(const FixtureLibrary&) = delete;

  bool present() const { return log_ != nullptr; }
  std::string Log() const { return log_(); }
  void Reset() { reset_(); }
  void SetResult(const char* name, int32_t code) { setResult_(name, code); }
  void* Address(const char* name) const;

 private:
  void* handle_ = nullptr;
  void (*reset_)() = nullptr;
  const char* (*log_)() = nullptr;
  void (*setResult_)(const char*, int32_t) = nullptr;
};

// Reads everything that arrives on a pseudo-terminal's controlling side on a
// thread of its own, so that writers on the device side never wait.
using Drain = platform::LineDrain;

}  // namespace xelhard
