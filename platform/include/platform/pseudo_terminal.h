// A pseudo-terminal standing in for a serial line, and a reader that empties
// its far end (POSIX systems only: Windows has no pseudo-terminals). A program
// opens the device side by path, as it would a serial port; the owner reads
// what arrives on the controlling side.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/file_descriptor.h"

namespace platform {

class PseudoTerminal {
 public:
  // Opens a new pseudo-terminal. ok() tells whether the system gave one;
  // error() says why not.
  PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return controller_.valid() && keeper_.valid(); }
  const SystemError& error() const { return error_; }

  // Path of the device side (e.g. /dev/pts/3), for the program to open.
  const std::string& path() const { return path_; }

  // The controlling side's descriptor; -1 once closed.
  int controller() const { return controller_.get(); }

  // One descriptor of the device side, held for as long as this object
  // lives. Without it, Linux hangs up the controlling side and forgets the
  // line settings each time the last client closes the device; with it, the
  // line stays put between opens, as a real serial port does. It is never
  // read; its settings are the line's settings.
  int keeper() const { return keeper_.get(); }

  // Reads what arrives on the controlling side until count bytes came or
  // timeout passed.
  std::string Read(size_t count, std::chrono::milliseconds timeout);

  // Reads whatever arrives until the line has been quiet for quiet.
  std::string ReadUntilQuiet(std::chrono::milliseconds quiet);

  // Closes the controlling side: the line vanishes for whoever holds the
  // device side.
  void CloseController() { controller_.Reset(); }

 private:
  FileDescriptor controller_;
  FileDescriptor keeper_;
  std::string path_;
  SystemError error_;
};

// Reads everything that arrives on a controlling side in a thread of its own,
// as fast as it comes, so that writers on the device side never wait for
// room. The descriptor stays the caller's and must outlive the drain.
class LineDrain {
 public:
  // keep: keep what arrives (Received, Take); otherwise only count it.
  explicit LineDrain(int controller, bool keep = true);
  ~LineDrain();
  LineDrain(const LineDrain&) = delete;
  LineDrain& operator=(const LineDrain&) = delete;

  // How many bytes arrived so far.
  size_t count() const { return count_; }

  // Everything kept so far.
  std::string Received();

  // Everything kept so far, which is then forgotten.
  std::string Take();

  // Waits until done(Received()) holds or timeout passes; then Received().
  std::string WaitUntil(const std::function<bool(const std::string&)>& done,
                        std::chrono::milliseconds timeout = kPatience);

  // Waits until what was kept ends with ending or timeout passes; then
  // Received().
  std::string WaitForEnding(const std::string& ending,
                            std::chrono::milliseconds timeout = kPatience);

  // Waits until count() reaches at least bytes or timeout passes; then
  // Received().
  std::string WaitForCount(size_t bytes, std::chrono::milliseconds timeout = kPatience);

  // How long a wait lasts unless told otherwise: far longer than any line
  // takes, so that only bytes that never come end it.
  static constexpr std::chrono::milliseconds kPatience{5000};

 private:
  void Run();

  int controller_;
  bool keep_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> count_{0};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

}  // namespace platform
