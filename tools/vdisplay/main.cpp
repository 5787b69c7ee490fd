// xel-vdisplay: a virtual 2x20 customer display on a pseudo-terminal.
//
// Prints the device path of a new pseudo-terminal on its first line, then
// shows what a display on that port would show as programs write to it.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel.h"
#include "platform/pseudo_terminal.h"
#include "screen_model.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kUsage =
    "usage: xel-vdisplay [options]\n"
    "\n"
    "Opens a pseudo-terminal, prints its device path on the first line and shows\n"
    "a 2x20 customer display that understands what programs write to that path.\n"
    "\n"
    "  --link PATH       also keep a symbolic link PATH to the device (removed on exit)\n"
    "  --plain           print a plain framed snapshot after each quiet period\n"
    "                    (the default when standard output is not a terminal)\n"
    "  --quiet MS        quiet period before a plain snapshot (default 150)\n"
    "  --hex[=FILE]      log the bytes received, in hex, to standard error or FILE\n"
    "  --dump-on-exit    print the two rows as text when leaving\n"
    "  --seconds N       leave after N seconds (default: on SIGINT or SIGTERM only)\n";

struct Options {
  std::string link;
  bool plain = false;
  int quietMs = 150;
  bool hex = false;
  std::string hexFile;
  bool dumpOnExit = false;
  double seconds = 0;
};

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Nothing to do if the pipe is full: one pending byte is enough to wake up.
  [[maybe_unused]] ssize_t ignored = write(signalPipe[1], &byte, 1);
  errno = saved;
}

bool ParseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return errno == 0 && end != text.c_str() && *end == '\0' && *value >= 0;
}

// Returns false after printing what is wrong.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    double number = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--link") {
      if (!value(&options.link) || options.link.empty()) return false;
    } else if (arg == "--plain") {
      options.plain = true;
    } else if (arg == "--quiet") {
      if (!value(&text) || !ParseNumber(text, &number) || number > 60000) return false;
      options.quietMs = static_cast<int>(number);
    } else if (arg == "--hex") {
      options.hex = true;
    } else if (arg.rfind("--hex=", 0) == 0) {
      options.hex = true;
      options.hexFile = arg.substr(6);
    } else if (arg == "--dump-on-exit") {
      options.dumpOnExit = true;
    } else if (arg == "--seconds") {
      if (!value(&text) || !ParseNumber(text, &number) || number > 1e6) return false;
      options.seconds = number;
    } else {
      return false;
    }
  }
  return true;
}

// Makes the pseudo-terminal's line what a serial port that nobody has
// configured yet would be for a display: raw bytes at 9600 baud, 8N1, so that
// even a plain "printf > /dev/pts/N" arrives unchanged. The controlling side
// is read without waiting, inside the main loop's poll.
bool PrepareLine(const platform::PseudoTerminal& terminal) {
  termios settings{};
  if (tcgetattr(terminal.keeper(), &settings) == 0) {
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    settings.c_cflag |= CLOCAL | CREAD;
    tcsetattr(terminal.keeper(), TCSANOW, &settings);
  }
  const int flags = fcntl(terminal.controller(), F_GETFL);
  if (flags < 0 || fcntl(terminal.controller(), F_SETFL, flags | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "xel-vdisplay: fcntl: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// Whether some process holds a lock (flock) on the file of this device and
// inode number, as /proc/locks lists them (e.g. "1: FLOCK  ADVISORY  WRITE
// 1234 00:19:3 0 EOF", the file given as major:minor:inode, in hex:hex:decimal).
bool IsLocked(dev_t device, ino_t inode) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find(" FLOCK ") == std::string::npos) continue;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
      unsigned major = 0, minor = 0;
      unsigned long number = 0;
      char end = 0;
      if (std::sscanf(field.c_str(), "%x:%x:%lu%c", &major, &minor, &number, &end) == 3 &&
          makedev(major, minor) == device && number == inode) {
        return true;
      }
    }
  }
  return false;
}

// A client that dies while it holds the port for exclusive use leaves the
// terminal's exclusive flag behind. A real serial port drops it with its last
// close; ours is never closed (we hold the device side), so no one could open
// it again until we restart. Well-behaved clients (the module, the display
// library) hold the port's lock for as long as they set the flag, so a flag
// without a lock is left over, and is dropped.
void ReleaseAbandonedPort(const platform::PseudoTerminal& terminal) {
  int exclusive = 0;
  if (ioctl(terminal.keeper(), TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
  struct stat device {};
  if (fstat(terminal.keeper(), &device) != 0) return;
  if (!IsLocked(device.st_dev, device.st_ino)) ioctl(terminal.keeper(), TIOCNXCL);
}

// Keeps LINK pointing at the device. An existing symbolic link is replaced;
// anything else at that path is left alone and refused.
bool MakeLink(const std::string& link, const std::string& target) {
  struct stat info {};
  if (lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      std::fprintf(stderr, "xel-vdisplay: %s exists and is not a symbolic link\n", link.c_str());
      return false;
    }
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "xel-vdisplay: %s: %s\n", link.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// Removes LINK only if it still points at our device.
void RemoveLink(const std::string& link, const std::string& target) {
  char buffer[256] = {};
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n > 0 && std::string(buffer, static_cast<size_t>(n)) == target) unlink(link.c_str());
}

void WriteAll(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string Hex(const char* data, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<uint8_t>(data[i]);
    if (i > 0) line += ' ';
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0F];
  }
  return line + '\n';
}

// How the display is shown: redrawn in place on a terminal, or as plain
// snapshots once the line has been quiet.
class View {
 public:
  View(const vdisplay::ScreenModel& screen, bool ansi) : screen_(screen), ansi_(ansi) {}

  // Draws the panel again if what it shows has changed.
  void Show(bool lit) {
    std::vector<std::string> lines = vdisplay::RenderPanel(screen_, ansi_, lit);
    if (lines == shown_) return;
    std::string out;
    if (ansi_) {
      out += Erase();
      out += "\x1b[?25l";  // the terminal's own cursor would sit on the panel
      // On a terminal narrower than the panel, a wrapped line would take two
      // rows, and Erase, which goes up one row a line, would leave the old
      // panel behind: lines are cut at the edge instead while it is drawn.
      out += "\x1b[?7l";
    }
    for (const auto& line : lines) out += line + '\n';
    if (ansi_) out += "\x1b[?7h";
    WriteAll(stdout, out);
    shown_ = std::move(lines);
    drawn_ = true;
  }

  // Writes text to stream; on a terminal, above the panel, which is drawn
  // again below it.
  void Print(FILE* stream, const std::string& text) {
    if (!ansi_ || !drawn_) return WriteAll(stream, text);
    WriteAll(stdout, Erase());
    WriteAll(stream, text);
    drawn_ = false;
    shown_.clear();
    Show(lit_);
  }

  void SetLit(bool lit) { lit_ = lit; }

  void Finish() {
    if (ansi_) WriteAll(stdout, "\x1b[?25h");
  }

 private:
  std::string Erase() const {
    if (!drawn_) return "";
    return "\x1b[" + std::to_string(shown_.size()) + "F\x1b[J";
  }

  const vdisplay::ScreenModel& screen_;
  bool ansi_;
  bool drawn_ = false;
  bool lit_ = true;
  std::vector<std::string> shown_;
};

int Run(const Options& options) {
  platform::PseudoTerminal terminal;
  if (!terminal.ok()) {
    std::fprintf(stderr, "xel-vdisplay: %s\n", terminal.error().c_str());
    return 1;
  }
  if (!PrepareLine(terminal)) return 1;

  FILE* hexLog = nullptr;
  if (options.hex) {
    hexLog = options.hexFile.empty() ? stderr : std::fopen(options.hexFile.c_str(), "we");
    if (hexLog == nullptr) {
      std::fprintf(stderr, "xel-vdisplay: %s: %s\n", options.hexFile.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (!options.link.empty() && !MakeLink(options.link, terminal.path())) {
    if (hexLog != nullptr && hexLog != stderr) std::fclose(hexLog);
    return 1;
  }

  WriteAll(stdout, terminal.path() + "\n");

  const bool ansi = !options.plain && isatty(STDOUT_FILENO) == 1;
  vdisplay::ScreenModel screen;
  View view(screen, ansi);
  if (ansi) view.Show(true);

  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(options.seconds));
  auto quietUntil = Clock::time_point::max();
  uint8_t blink = 0;
  auto blinkSince = start;
  int status = 0;
  // How soon a port left behind by a client that died opens again.
  constexpr milliseconds kPortCheckInterval(250);
  auto nextPortCheck = start;

  for (;;) {
    auto now = Clock::now();
    auto wake = options.seconds > 0 ? end : Clock::time_point::max();
    if (!ansi && quietUntil < wake) wake = quietUntil;
    bool lit = true;
    if (ansi && screen.blink() != blink) {
      blink = screen.blink();
      blinkSince = now;
    }
    if (ansi && blink > 0 && blink < 255) {
      const milliseconds half(blink * 50);
      const auto phases = (now - blinkSince) / half;
      lit = phases % 2 == 0;
      const auto next = blinkSince + (phases + 1) * half;
      if (next < wake) wake = next;
    }
    if (ansi) {
      view.SetLit(lit);
      view.Show(lit);
    } else if (now >= quietUntil) {
      view.Show(true);
      quietUntil = Clock::time_point::max();
      continue;
    }
    if (options.seconds > 0 && now >= end) break;

    if (now >= nextPortCheck) {
      ReleaseAbandonedPort(terminal);
      nextPortCheck = now + kPortCheckInterval;
    }
    const Clock::time_point until = std::min(wake, nextPortCheck);
    const auto left = std::chrono::ceil<milliseconds>(until - now).count();
    const int timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    pollfd fds[2] = {{terminal.controller(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) {
      std::perror("xel-vdisplay: poll");
      status = 1;
      break;
    }
    if (ready <= 0) continue;
    if (fds[1].revents != 0) break;
    if (fds[0].revents != 0) {
      char buffer[4096];
      ssize_t n = read(terminal.controller(), buffer, sizeof buffer);
      if (n > 0) {
        screen.Feed(std::string_view(buffer, static_cast<size_t>(n)));
        if (hexLog != nullptr) view.Print(hexLog, Hex(buffer, static_cast<size_t>(n)));
        quietUntil = Clock::now() + milliseconds(options.quietMs);
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // We hold the device side open, so this is not a client hanging up.
        std::perror("xel-vdisplay: read");
        status = 1;
        break;
      }
    }
  }

  // Bytes a client wrote just before we were told to stop may still be on
  // their way through the pseudo-terminal; take them in until the line has
  // been quiet for a moment.
  for (int rounds = 0; status == 0 && rounds < 100; ++rounds) {
    pollfd pending{terminal.controller(), POLLIN, 0};
    if (poll(&pending, 1, 50) <= 0) break;
    char buffer[4096];
    ssize_t n = read(terminal.controller(), buffer, sizeof buffer);
    if (n <= 0) break;
    screen.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    if (hexLog != nullptr) view.Print(hexLog, Hex(buffer, static_cast<size_t>(n)));
    quietUntil = Clock::now();
  }
  if (ansi || quietUntil != Clock::time_point::max()) view.Show(true);
  view.Finish();
  if (options.dumpOnExit) {
    WriteAll(stdout, screen.Row(1) + "\n" + screen.Row(2) + "\n");
  }
  if (!options.link.empty()) RemoveLink(options.link, terminal.path());
  if (hexLog != nullptr && hexLog != stderr) std::fclose(hexLog);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("xel-vdisplay: pipe");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
  // A reader of our output that goes away must not end us before clean-up.
  signal(SIGPIPE, SIG_IGN);
  return Run(options);
}
