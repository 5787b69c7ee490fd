/*
 * Runs the two tool binaries as child processes and reads back what they print and log.
 * VirtualDisplay builds its command line with VdisplayArguments, starts the process in its
 * constructor and takes the first printed line as the terminal path that clients open. Stop then
 * signals the process, waits for it and returns the two rows it dumps last. Received reads the hex
 * log file. Snapshots scans printed output for pairs of rows framed by vertical bars, using
 * FramedRow.
 */
#include "tests/tools/programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace xeltest {

namespace {

std::vector<std::string> VdisplayArguments(const std::string& hexFile,
                                           std::vector<std::string> extra) {
  std::vector<std::string> args = {XEL_VDISPLAY_PATH,  "--plain",        "--quiet",   "20",
                                   "--hex=" + hexFile, "--dump-on-exit", "--seconds", "60"};
  // Caller options go after the fixed ones.
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A framed row of a plain snapshot: the frame's vertical bars around 20
// characters.
bool FramedRow(const std::string& line, std::string* row) {
  // This is U+2502 in UTF-8, three bytes, so all sizes here count bytes, not characters.
  static const std::string kBar = "\u2502";
  // Both ends must carry a bar. For example "│ab│" is 3+2+3 = 8 bytes and yields the row "ab",
  // while a line shorter than two bars is refused before any compare.
  if (line.size() < 2 * kBar.size() || line.compare(0, kBar.size(), kBar) != 0 ||
      line.compare(line.size() - kBar.size(), kBar.size(), kBar) != 0) {
    return false;
  }
  *row = line.substr(kBar.size(), line.size() - 2 * kBar.size());
  return true;
}

}  // namespace

std::string TempPath(const std::string& name) {
  // The process id keeps names apart between test processes running at once; gtest's TempDir ends
  // with a separator.
  return ::testing::TempDir() + "xel-tools-" + std::to_string(getpid()) + "-" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // A file that did not open leaves the buffer empty, so the result is "".
  content << file.rdbuf();
  return content.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline drops each '\n', and a last line without one still counts: "a\nb" gives two lines and
  // "" gives none.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

void WriteTo(const std::string& path, const std::string& bytes) {
  // O_NOCTTY keeps a terminal device from becoming the test's controlling terminal. The ASSERT
  // returns early on failure, so nothing is written or closed.
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
}

VirtualDisplay::VirtualDisplay(std::vector<std::string> extra)
    // Each display of the process logs to a file of its own: several may run
    // at once.
    : hexFile_(TempPath("hex-" + std::to_string(reinterpret_cast<uintptr_t>(this)))),
      process_(VdisplayArguments(hexFile_, std::move(extra))) {
  // Blocks until the display prints its first line.
  path_ = process_.ReadLine();
  // rfind at position 0 tests for the prefix only.
  EXPECT_EQ(path_.rfind("/dev/pts/", 0), 0u) << "first line: " << path_;
}

VirtualDisplay::~VirtualDisplay() { unlink(hexFile_.c_str()); }

std::vector<std::string> VirtualDisplay::Stop(int signal) {
  process_.Signal(signal);
  EXPECT_EQ(process_.Wait(), 0) << process_.err();
  std::vector<std::string> lines = Lines(process_.out());
  // With fewer than two lines the empty result makes any comparison with two rows fail.
  if (lines.size() < 2) return {};
  // --dump-on-exit makes the two rows the last lines printed.
  return {lines[lines.size() - 2], lines[lines.size() - 1]};
}

std::string VirtualDisplay::Received() const {
  std::string hex = ReadFile(hexFile_);
  // Line ends become blanks and trailing blanks are trimmed, so "1B 40\n0A\n" reads as "1B 40 0A".
  for (char& c : hex) c = c == '\n' ? ' ' : c;
  while (!hex.empty() && hex.back() == ' ') hex.pop_back();
  return hex;
}

HostRun RunHost(std::vector<std::string> args) {
  // The program path becomes the first argument.
  args.insert(args.begin(), XEL_HOST_PATH);
  ChildProcess host(args);
  int status = host.Wait();
  return {status, host.out(), host.err()};
}

std::vector<Snapshot> Snapshots(const std::string& out) {
  std::vector<Snapshot> snapshots;
  const std::vector<std::string> lines = Lines(out);
  // i + 2 < size keeps the two rows and the frame's bottom line within the output.
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    Snapshot snapshot;
    if (FramedRow(lines[i], &snapshot.row1) && FramedRow(lines[i + 1], &snapshot.row2)) {
      // The bottom of the frame, then the status line.
      if (i + 3 < lines.size()) snapshot.status = lines[i + 3];
      snapshots.push_back(snapshot);
      // Together with the loop's ++i this skips both rows, the bottom and the status line, so the
      // next search starts after the snapshot.
      i += 3;
    }
  }
  return snapshots;
}

}  // namespace xeltest
