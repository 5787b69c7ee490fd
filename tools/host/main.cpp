// xel-host: a small point-of-sale host on the command line. It loads the
// display driver package as a host application does, runs display
// operations given as arguments, from a script or typed in, and says what
// each call returned. The package's operator messages appear on standard
// error.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/Xel01500_imports.h"
#include "host/package_runtime.h"
#include "interruption.h"
#include "platform/file_descriptor.h"
#include "session.h"

namespace {

constexpr const char* kUsage =
    "usage: xel-host [--package PATH] [--pause MS] [-f SCRIPT] [OPERATION...]\n"
    "\n"
    "Loads the display driver package and runs the operations given, then those\n"
    "of SCRIPT (one or more per line, \"-\" for standard input). With neither, reads\n"
    "operations typed in. A display started and not stopped is stopped at the end,\n"
    "also after a malformed line or on SIGINT, SIGTERM or SIGHUP. Example:\n"
    "  xel-host start /dev/ttyUSB0 send \"Ol\xC3\xA1\" 1 1 center \"Total\" 2 clear stop\n"
    "\n"
    "  --package PATH   the package to load (default: installed next to this program,\n"
    "                   or in the build tree)\n"
    "  --pause MS       how long test-card shows each screen (default 3000)\n"
    "\n"
    "exit status: 0 done; 1 the package did not load; 2 a malformed operation or\n"
    "an unreadable script; 3 some output was lost (e.g. a closed pipe; the\n"
    "operations still ran); 128+N ended by signal N (130 SIGINT, 143 SIGTERM,\n"
    "129 SIGHUP), the display stopped first\n";

// Exit statuses beside 0 (see kUsage).
constexpr int kNoPackage = 1;
constexpr int kMalformed = 2;
constexpr int kOutputLost = 3;
constexpr int kSignalBase = 128;

// Directory of the running program, from /proc/self/exe.
std::string ProgramDirectory() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// The package installed beside the program (bin/../lib/xel01500), else the
// one of the build tree the program was built in (bin/../lib).
std::string FindPackage() {
  const std::string directory = ProgramDirectory();
  const std::string candidates[] = {
      directory + "/" XEL_PACKAGE_DIR_FROM_PROGRAM "/" XEL_PACKAGE_FILE_NAME,
      directory + "/../lib/" XEL_PACKAGE_FILE_NAME,
  };
  for (const auto& candidate : candidates) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return candidates[0];
}

// Lines of a script or of what is typed in, read from a descriptor. Reading
// gives up when a stop signal arrives, so that a host waiting for input ends
// as promptly as one that runs a script.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its end. False at the end of the input, on a read
  // error, or once a stop signal has arrived.
  bool Next(std::string* line) {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos || (ended_ && !buffer_.empty())) {
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end == std::string::npos ? end : end + 1);
        return true;
      }
      if (ended_ || xelhost::StopSignal() != 0) return false;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {xelhost::StopSignalDescriptor(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      if (fds[1].revents != 0) continue;
      if (fds[0].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        buffer_.append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        ended_ = true;
      }
    }
  }

 private:
  int fd_;
  std::string buffer_;
  bool ended_ = false;
};

// Runs the lines of input. In a script, the first malformed line ends the
// run (false); typed in, it is reported and the next line is read.
bool RunLines(xelhost::Session& session, int fd, const std::string& source, bool interactive) {
  LineReader input(fd);
  std::string line;
  int number = 0;
  for (;;) {
    if (interactive) {
      std::fputs("xel> ", stdout);
      std::fflush(stdout);
    }
    if (!input.Next(&line)) break;
    ++number;
    std::vector<std::string> words;
    std::string error;
    if (!xelhost::SplitWords(line, &words, &error) || !session.Run(words, &error)) {
      std::fprintf(stderr, "xel-host: %s:%d: %s\n", xelhost::Printable(source).c_str(), number,
                   xelhost::Printable(error).c_str());
      if (!interactive) return false;
    }
    if (session.finished()) break;
  }
  if (interactive) std::fputs("\n", stdout);
  return true;
}

// Runs the operations of the command line, then those of the script, then
// those typed in if there were neither. Returns the exit status for what
// happened (0 when all went well).
int RunSession(xelhost::Session& session, const std::vector<std::string>& words,
               const std::string& script) {
  std::string error;
  if (!words.empty() && !session.Run(words, &error)) {
    std::fprintf(stderr, "xel-host: %s\n", xelhost::Printable(error).c_str());
    return kMalformed;
  }
  if (!session.finished() && !script.empty()) {
    if (script == "-") return RunLines(session, STDIN_FILENO, "stdin", false) ? 0 : kMalformed;
    platform::FileDescriptor file(open(script.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
      std::fprintf(stderr, "xel-host: cannot read %s: %s\n", xelhost::Printable(script).c_str(),
                   std::strerror(errno));
      return kMalformed;
    }
    return RunLines(session, file.get(), script, false) ? 0 : kMalformed;
  }
  if (words.empty() && script.empty()) {
    const bool typed = isatty(STDIN_FILENO) == 1;
    return RunLines(session, STDIN_FILENO, "stdin", typed) ? 0 : kMalformed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string packagePath;
  std::string script;
  std::string pause;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (words.empty() && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      std::fputs(xelhost::OperationsHelp().c_str(), stdout);
      return 0;
    }
    if (words.empty() && (arg == "--package" || arg == "-f" || arg == "--pause") && i + 1 < argc) {
      (arg == "-f" ? script : arg == "--pause" ? pause : packagePath) = argv[++i];
    } else if (words.empty() && arg.size() > 1 && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "xel-host: unknown option %s\n%s", xelhost::Printable(arg).c_str(),
                   kUsage);
      return kMalformed;
    } else {
      words.push_back(arg);
    }
  }
  char* end = nullptr;
  const long pauseMs = pause.empty() ? 3000 : std::strtol(pause.c_str(), &end, 10);
  if (!pause.empty() && (*end != '\0' || pauseMs < 0 || pauseMs > 3600000)) {
    std::fprintf(stderr, "xel-host: --pause takes milliseconds (0 to 3600000)\n");
    return kMalformed;
  }
  if (packagePath.empty()) packagePath = FindPackage();

  if (!xelhost::CatchStopSignals()) {
    std::fprintf(stderr, "xel-host: cannot catch signals: %s\n", std::strerror(errno));
    return kNoPackage;
  }
  std::string error;
  uintptr_t package = rtl::LoadPackage(packagePath, &error);
  if (package == 0) {
    std::fprintf(stderr, "xel-host: cannot load %s: %s\n", packagePath.c_str(), error.c_str());
    return kNoPackage;
  }
  Xel01500Imports imports;
  std::string missing;
  if (!BindXel01500(package, imports, &missing)) {
    std::fprintf(stderr, "xel-host: %s does not export %s\n", packagePath.c_str(), missing.c_str());
    rtl::UnloadPackage(package);
    return kNoPackage;
  }
  xelhost::WatchOperatorMessages();

  xelhost::Session session(imports, stdout);
  session.SetPause(std::chrono::milliseconds(pauseMs));
  int status = RunSession(session, words, script);
  // However the session ended, a display it started gives its port back
  // before the package goes.
  session.End();
  rtl::UnloadPackage(package);
  if (xelhost::StopSignal() != 0) return kSignalBase + xelhost::StopSignal();
  if (status == 0 && session.output_lost()) status = kOutputLost;
  return status;
}
