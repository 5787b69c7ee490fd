// xel-vdisplay: a virtual 2x20 customer display on a pseudo-terminal.
//
// Prints the device path of a new pseudo-terminal on its first line, then
// shows what a display on that port would show as programs write to it. It
// can keep what arrives in a recording, and play a recording back instead of
// opening a terminal.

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

#include "link.h"
#include "panel.h"
#include "platform/pseudo_terminal.h"
#include "recording.h"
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
    "  --link PATH       also keep a symbolic link PATH to the device, with its\n"
    "                    owner in PATH.owner; removed on exit. A PATH that exists\n"
    "                    is refused, unless it is a link an xel-vdisplay that has\n"
    "                    ended left behind\n"
    "  --baud N          take bytes no faster than a line of N baud delivers them\n"
    "                    (10 bits a byte), so that writers wait as on a real line\n"
    "  --record FILE     keep every read, with its time, in FILE\n"
    "  --replay FILE     open no terminal: play FILE (made by --record) back at its\n"
    "                    pace, then leave\n"
    "  --fast            with --replay: as fast as possible\n"
    "  --plain           print a plain framed snapshot after each quiet period\n"
    "                    (the default when standard output is not a terminal)\n"
    "  --quiet MS        quiet period before a plain snapshot (default 150)\n"
    "  --hex[=FILE]      log the bytes received, in hex, to standard error or FILE\n"
    "  --dump-on-exit    print the two rows as text when leaving\n"
    "  --seconds N       leave after N seconds (default: on SIGINT, SIGTERM or\n"
    "                    SIGHUP only)\n";

struct Options {
  std::string link;
  bool plain = false;
  int quietMs = 150;
  bool hex = false;
  std::string hexFile;
  bool dumpOnExit = false;
  double seconds = 0;
  double baud = 0;
  std::string record;
  std::string replay;
  bool fast = false;
};

int signalPipe[2] = {-1, -1};

// Each signal arrives as its number, one byte, on the pipe.
void OnSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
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
    } else if (arg == "--baud") {
      if (!value(&text) || !ParseNumber(text, &number) || number < 50 || number > 4e6) return false;
      options.baud = number;
    } else if (arg == "--record") {
      if (!value(&options.record) || options.record.empty()) return false;
    } else if (arg == "--replay") {
      if (!value(&options.replay) || options.replay.empty()) return false;
    } else if (arg == "--fast") {
      options.fast = true;
    } else {
      return false;
    }
  }
  // A replay has no line: nothing to link, record or pace.
  if (!options.replay.empty()) {
    return options.link.empty() && options.record.empty() && options.baud == 0;
  }
  return !options.fast;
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

void WriteAll(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// How the display is shown: redrawn in place on a terminal, or as plain
// snapshots once the line has been quiet.
class View {
 public:
  // header: the line above the panel, shown again when the terminal's size
  // changes.
  View(const vdisplay::ScreenModel& screen, bool ansi, std::string header)
      : screen_(screen), ansi_(ansi), header_(std::move(header)) {
    if (ansi_) Measure();
  }

  // Draws the panel again if what it shows has changed.
  void Show(bool lit) {
    std::vector<std::string> lines = vdisplay::RenderPanel(screen_, ansi_, lit);
    if (lines == shown_) return;
    std::string out;
    size_t drawn = lines.size();
    if (ansi_) {
      out += Erase();
      out += "\x1b[?25l";  // the terminal's own cursor would sit on the panel
      // Erase goes up one row a line: every line must take exactly one row.
      // Lines are cut to the terminal's width, and autowrap is off while
      // they are drawn in case the terminal counts a character differently;
      // a terminal too low for the panel gets its top lines, one row left
      // free below them.
      out += "\x1b[?7l";
      if (rows_ > 1) drawn = std::min(drawn, static_cast<size_t>(rows_ - 1));
    }
    for (size_t i = 0; i < drawn; ++i) {
      out += (ansi_ ? vdisplay::CutToWidth(lines[i], columns_) : lines[i]) + '\n';
    }
    if (ansi_) out += "\x1b[?7h";
    WriteAll(stdout, out);
    shown_ = std::move(lines);
    drawnRows_ = drawn;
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

  // After the terminal's size changed: the whole screen is drawn afresh at
  // the new size. Where the panel was cannot be told any more (a terminal
  // that re-wraps its rows when it narrows makes the old panel taller than
  // it was drawn), so the screen is cleared from the top.
  void Resize() {
    if (!ansi_) return;
    Measure();
    std::string out = "\x1b[H\x1b[J";
    if (!header_.empty()) out += vdisplay::CutToWidth(header_, columns_) + '\n';
    WriteAll(stdout, out);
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
    return "\x1b[" + std::to_string(drawnRows_) + "F\x1b[J";
  }

  // The terminal's size; 0 where it cannot be told.
  void Measure() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }

  const vdisplay::ScreenModel& screen_;
  bool ansi_;
  std::string header_;
  int columns_ = 0;
  int rows_ = 0;
  bool drawn_ = false;
  size_t drawnRows_ = 0;
  bool lit_ = true;
  std::vector<std::string> shown_;
};

// Where the bytes come from: the pseudo-terminal, read as fast as they come
// or at the pace of a line of some baud rate, or a recording.
class Input {
 public:
  // Reads the line of terminal, no faster than baud (0: as fast as bytes
  // come).
  Input(const platform::PseudoTerminal& terminal, double baud)
      : fd_(terminal.controller()), baud_(baud) {}

  // Plays reads back: at their pace from the first one's moment, or all at
  // once when fast.
  Input(std::vector<vdisplay::RecordedRead> reads, bool fast)
      : reads_(std::move(reads)), fast_(fast), replaying_(true) {}

  // The descriptor to wait on for bytes now (-1: none, e.g. while a paced
  // line is still carrying the last bytes), and the moment to look again
  // without one.
  int fd(Clock::time_point now) const {
    return replaying_ || (baud_ > 0 && lineFreeAt_ > now) ? -1 : fd_;
  }
  Clock::time_point due(Clock::time_point now) const {
    if (replaying_) return next_ < reads_.size() ? DueOf(next_) : Clock::time_point::max();
    return baud_ > 0 && lineFreeAt_ > now ? lineFreeAt_ : Clock::time_point::max();
  }

  // A replay with nothing left to play.
  bool ended() const { return replaying_ && next_ >= reads_.size(); }

  // For a replay: how long after the current read the next one comes; max
  // after the last.
  Clock::duration GapAfterCurrent() const {
    if (next_ >= reads_.size()) return Clock::duration::max();
    return std::chrono::milliseconds(reads_[next_].ms - reads_[next_ - 1].ms);
  }

  // Takes the bytes due at now into *bytes (none: empty). False when the
  // line has failed (errno set).
  bool Take(Clock::time_point now, std::string* bytes) {
    bytes->clear();
    if (replaying_) {
      if (next_ < reads_.size() && (fast_ || DueOf(next_) <= now)) {
        if (next_ == 0) start_ = now;
        *bytes = reads_[next_++].bytes;
      }
      return true;
    }
    char buffer[4096];
    size_t wanted = sizeof buffer;
    if (baud_ > 0) {
      if (lineFreeAt_ > now) return true;
      // What the line carries in 10 ms: a few bytes a read, not one each.
      wanted = std::clamp<size_t>(static_cast<size_t>(baud_ / 1000), 1, sizeof buffer);
    }
    const ssize_t n = read(fd_, buffer, wanted);
    if (n > 0) {
      bytes->assign(buffer, static_cast<size_t>(n));
      if (baud_ > 0) {
        // Time on a line that was idle is not saved up: a real line never
        // carries more than its rate.
        const auto carried = std::chrono::duration<double>(10.0 * static_cast<double>(n) / baud_);
        lineFreeAt_ =
            std::max(lineFreeAt_, now) + std::chrono::duration_cast<Clock::duration>(carried);
      }
      return true;
    }
    // We hold the device side open, so an end is not a client hanging up.
    if (n == 0) errno = EIO;
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }

 private:
  Clock::time_point DueOf(size_t k) const {
    if (k == 0) return Clock::time_point::min();
    return start_ + std::chrono::milliseconds(reads_[k].ms - reads_[0].ms);
  }

  int fd_ = -1;
  double baud_ = 0;
  Clock::time_point lineFreeAt_ = Clock::time_point::min();
  std::vector<vdisplay::RecordedRead> reads_;
  bool fast_ = false;
  bool replaying_ = false;
  size_t next_ = 0;
  Clock::time_point start_;
};

// Files a run writes beside its output, closed on every way out.
struct Logs {
  FILE* hex = nullptr;
  FILE* record = nullptr;
  ~Logs() {
    if (hex != nullptr && hex != stderr) std::fclose(hex);
    if (record != nullptr) std::fclose(record);
  }
};

bool OpenLogs(const Options& options, Logs& logs) {
  if (options.hex) {
    logs.hex = options.hexFile.empty() ? stderr : std::fopen(options.hexFile.c_str(), "we");
    if (logs.hex == nullptr) {
      std::fprintf(stderr, "xel-vdisplay: %s: %s\n", options.hexFile.c_str(), std::strerror(errno));
      return false;
    }
  }
  if (!options.record.empty()) {
    logs.record = std::fopen(options.record.c_str(), "we");
    if (logs.record == nullptr) {
      std::fprintf(stderr, "xel-vdisplay: %s: %s\n", options.record.c_str(), std::strerror(errno));
      return false;
    }
    WriteAll(logs.record, vdisplay::kRecordingHeading);
  }
  return true;
}

// Shows what arrives from input until it ends (a replay played out), time
// is up or a signal ends it. Returns the exit status.
int Show(const Options& options, Input& input, const platform::PseudoTerminal* terminal,
         const std::string& header, const Logs& logs) {
  const bool ansi = !options.plain && isatty(STDOUT_FILENO) == 1;
  vdisplay::ScreenModel screen;
  View view(screen, ansi, header);
  if (ansi) view.Show(true);

  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(options.seconds));
  auto quietUntil = Clock::time_point::max();

  const auto received = [&](const std::string& bytes, Clock::time_point now) {
    screen.Feed(bytes);
    if (logs.hex != nullptr) view.Print(logs.hex, vdisplay::HexBytes(bytes) + '\n');
    if (logs.record != nullptr) {
      const auto ms = std::chrono::duration_cast<milliseconds>(now - start).count();
      WriteAll(logs.record, vdisplay::RecordingLine(ms, bytes));
    }
    quietUntil = now + milliseconds(options.quietMs);
  };

  uint8_t blink = 0;
  auto blinkSince = start;
  int status = 0;
  // How soon a port left behind by a client that died opens again.
  constexpr milliseconds kPortCheckInterval(250);
  auto nextPortCheck = start;

  for (;;) {
    auto now = Clock::now();
    if (options.fast && !input.ended()) {
      // As fast as possible, with a snapshot wherever the recording had a
      // quiet period, as the display showed one then.
      std::string bytes;
      input.Take(now, &bytes);
      received(bytes, now);
      if (ansi || input.GapAfterCurrent() >= milliseconds(options.quietMs)) {
        view.Show(true);
        quietUntil = Clock::time_point::max();
      }
      continue;
    }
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
    if (input.ended() && (ansi || quietUntil == Clock::time_point::max())) break;

    if (terminal != nullptr && now >= nextPortCheck) {
      ReleaseAbandonedPort(*terminal);
      nextPortCheck = now + kPortCheckInterval;
    }
    std::string bytes;
    if (!input.Take(now, &bytes)) {
      std::perror("xel-vdisplay: read");
      status = 1;
      break;
    }
    if (!bytes.empty()) {
      received(bytes, now);
      continue;
    }
    Clock::time_point until = std::min(wake, input.due(now));
    if (terminal != nullptr) until = std::min(until, nextPortCheck);
    const auto left = std::chrono::ceil<milliseconds>(until - now).count();
    const int timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
    pollfd fds[2] = {{input.fd(now), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
    int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) {
      std::perror("xel-vdisplay: poll");
      status = 1;
      break;
    }
    if (ready <= 0 || fds[1].revents == 0) continue;
    char signals[64];
    const ssize_t n = read(signalPipe[0], signals, sizeof signals);
    bool leave = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (signals[i] == SIGWINCH) {
        view.Resize();
      } else {
        leave = true;
      }
    }
    if (leave) break;
  }

  // Bytes a client wrote just before we were told to stop may still be on
  // their way through the pseudo-terminal; take them in until the line has
  // been quiet for a moment.
  for (int rounds = 0; terminal != nullptr && status == 0 && rounds < 100; ++rounds) {
    pollfd pending{terminal->controller(), POLLIN, 0};
    if (poll(&pending, 1, 50) <= 0) break;
    char buffer[4096];
    ssize_t n = read(terminal->controller(), buffer, sizeof buffer);
    if (n <= 0) break;
    received(std::string(buffer, static_cast<size_t>(n)), Clock::now());
    quietUntil = Clock::now();
  }
  if (ansi || quietUntil != Clock::time_point::max()) view.Show(true);
  view.Finish();
  if (options.dumpOnExit) {
    WriteAll(stdout, screen.Row(1) + "\n" + screen.Row(2) + "\n");
  }
  return status;
}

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
  Logs logs;
  if (!OpenLogs(options, logs)) return 1;
  Input input(std::move(reads), options.fast);
  return Show(options, input, nullptr, "", logs);
}

int Run(const Options& options) {
  platform::PseudoTerminal terminal;
  if (!terminal.ok()) {
    std::fprintf(stderr, "xel-vdisplay: %s\n", terminal.error().c_str());
    return 1;
  }
  if (!PrepareLine(terminal)) return 1;
  Logs logs;
  if (!OpenLogs(options, logs)) return 1;
  vdisplay::OwnedLink link;
  std::string error;
  if (!options.link.empty() && !link.Make(options.link, terminal.path(), &error)) {
    std::fprintf(stderr, "xel-vdisplay: %s\n", error.c_str());
    return 1;
  }
  WriteAll(stdout, terminal.path() + "\n");
  Input input(terminal, options.baud);
  return Show(options, input, &terminal, terminal.path(), logs);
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
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaction(number, &action, nullptr);
  // A reader of our output that goes away must not end us before clean-up.
  signal(SIGPIPE, SIG_IGN);
  return options.replay.empty() ? Run(options) : Replay(options);
}
