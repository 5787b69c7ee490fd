// xel-vdisplay: a virtual customer display on a pseudo-terminal.
//
// Prints the device path of a new pseudo-terminal on its first line, then
// shows what a display on that port would show as programs write to it. It
// can keep what arrives in a recording, and play a recording back instead of
// opening a terminal.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "event_loop.h"
#include "input.h"
#include "link.h"
#include "logs.h"
#include "options.h"
#include "platform/pseudo_terminal.h"
#include "platform/terminal.h"
#include "recording.h"
#include "signals.h"
#include "view.h"

namespace {

using vdisplay::Options;

int Replay(const Options& options) {
  std::ifstream file(options.replay, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "xel-vdisplay: %s: %s\n", options.replay.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<vdisplay::RecordedRead> reads;
  std::string error;
  if (!vdisplay::ReadRecording(file, &reads, &error)) {
    std::fprintf(stderr, "xel-vdisplay: %s: %s\n", options.replay.c_str(), error.c_str());
    return 1;
  }
  vdisplay::Logs logs;
  if (!OpenLogs(options, logs)) return 1;
  vdisplay::Input input(std::move(reads), options.fast);
  return RunEventLoop(options, input, nullptr, "", logs);
}

int Run(const Options& options) {
  platform::PseudoTerminal terminal;
  if (!terminal.ok()) {
    std::fprintf(stderr, "xel-vdisplay: %s\n", terminal.error().text.c_str());
    return 1;
  }
  // The line is what an unconfigured serial port for a display would be, so
  // that even a plain "printf > /dev/pts/N" arrives unchanged; the
  // controlling side is read without waiting, inside the event loop's poll.
  platform::SystemError refused;
  if (!platform::MakeLineRaw(terminal.keeper(), &refused) ||
      !platform::MakeNonBlocking(terminal.controller(), &refused)) {
    std::fprintf(stderr, "xel-vdisplay: %s\n", refused.text.c_str());
    return 1;
  }
  std::string error;
  vdisplay::Logs logs;
  if (!OpenLogs(options, logs)) return 1;
  vdisplay::OwnedLink link;
  if (!options.link.empty() && !link.Make(options.link, terminal.path(), &error)) {
    std::fprintf(stderr, "xel-vdisplay: %s\n", error.c_str());
    return 1;
  }
  vdisplay::WriteAll(stdout, terminal.path() + "\n");
  vdisplay::Input input(terminal, options.baud);
  return RunEventLoop(options, input, &terminal, terminal.path(), logs);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int status = vdisplay::ParseOptions(argc, argv, &options);
  if (status >= 0) return status;
  if (!vdisplay::CatchSignals()) {
    std::fprintf(stderr, "xel-vdisplay: cannot catch signals: %s\n", std::strerror(errno));
    return 1;
  }
  return options.replay.empty() ? Run(options) : Replay(options);
}
