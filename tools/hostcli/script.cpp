#include "script.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interruption.h"
#include "platform/file_descriptor.h"
#include "printable.h"
#include "words.h"

namespace hostcli {

namespace {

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
      if (ended_ || StopSignal() != 0) return false;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {StopSignalDescriptor(), POLLIN, 0}};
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
bool RunLines(Session& session, int fd, const std::string& source, bool interactive) {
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
    if (!SplitWords(line, &words, &error) || !session.Run(words, &error)) {
      std::fprintf(stderr, "xel-host: %s:%d: %s\n", Printable(source).c_str(), number,
                   Printable(error).c_str());
      if (!interactive) return false;
    }
    if (session.finished()) break;
  }
  if (interactive) std::fputs("\n", stdout);
  return true;
}

}  // namespace

int RunSession(Session& session, const std::vector<std::string>& words, const std::string& script) {
  std::string error;
  if (!words.empty() && !session.Run(words, &error)) {
    std::fprintf(stderr, "xel-host: %s\n", Printable(error).c_str());
    return kMalformed;
  }
  if (!session.finished() && !script.empty()) {
    if (script == "-") return RunLines(session, STDIN_FILENO, "stdin", false) ? 0 : kMalformed;
    platform::FileDescriptor file(open(script.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
      std::fprintf(stderr, "xel-host: cannot read %s: %s\n", Printable(script).c_str(),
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

}  // namespace hostcli
