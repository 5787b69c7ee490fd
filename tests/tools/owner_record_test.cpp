// The owner record beside a virtual display's link, as the tools meet it: a
// record that is no record is refused at once by every program that follows
// the link, a start of xel-vdisplay that is refused leaves the record as it
// was, and xel-vdisplay ends promptly on SIGTERM however busy its line is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/child_process.h"
#include "tests/tools/programs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using xeltest::ChildProcess;
using xeltest::ReadFile;
using xeltest::TempPath;
using xeltest::VirtualDisplay;

// Far above any real figure: only a hang ends a wait this way.
constexpr auto kPatience = 20s;

// Whatever sits at a record's place that is not a small regular file: the
// programs that follow the link answer at once, and refuse the link.
TEST(OwnerRecord, ThatIsNoSmallRegularFileIsRefusedAtOnce) {
  VirtualDisplay display;
  const std::string link = TempPath("odd-record");
  const std::string record = link + ".owner";
  const struct {
    const char* what;
    int (*make)(const std::string& path);
  } records[] = {
      {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600); }},
      {"a folder", [](const std::string& path) { return mkdir(path.c_str(), 0700); }},
      {"a large file",
       [](const std::string& path) {
         std::ofstream(path) << std::string(64 * 1024, 'x');
         return 0;
       }},
  };
  for (const auto& r : records) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(symlink(display.path().c_str(), link.c_str()), 0);
    ASSERT_EQ(r.make(record), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{XEL_HOST_PATH, "status", link},
          std::vector<std::string>{XEL_HOST_PATH, "start", link, "send", "x", "1", "1", "stop"},
          std::vector<std::string>{XEL_HOST_PATH, "port", link, "char", "x"}}) {
      ChildProcess host(args);
      // Killed at the end of the patience: -1.
      EXPECT_NE(host.Wait(kPatience), -1) << args[1] << " " << args.back() << " hung";
    }
    unlink(link.c_str());
    rmdir(record.c_str());
    unlink(record.c_str());
  }
  EXPECT_EQ(display.Received(), "") << "bytes went through a link whose record is no record";
  display.Stop();
}

// A start that is refused changes nothing: the record of a display that was
// killed stays word for word, whatever the link has become since.
TEST(OwnerRecord, ARefusedStartLeavesTheRecordAsItWas) {
  const std::string link = TempPath("kept-record");
  const std::string record = link + ".owner";
  VirtualDisplay other;
  const struct {
    const char* what;
    void (*change)(const std::string& link, const std::string& elsewhere);
  } changes[] = {
      {"pointed elsewhere",
       [](const std::string& l, const std::string& elsewhere) {
         unlink(l.c_str());
         ASSERT_EQ(symlink(elsewhere.c_str(), l.c_str()), 0);
       }},
      {"made a file",
       [](const std::string& l, const std::string&) {
         unlink(l.c_str());
         std::ofstream(l) << "mine\n";
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    {
      VirtualDisplay killed({"--link", link});
      killed.process().Signal(SIGKILL);
      killed.process().Wait();
    }
    const std::string before = ReadFile(record);
    ASSERT_NE(before, "");
    c.change(link, other.path());
    ChildProcess refused({XEL_VDISPLAY_PATH, "--plain", "--link", link, "--seconds", "5"});
    EXPECT_EQ(refused.Wait(), 1) << refused.err();
    EXPECT_EQ(ReadFile(record), before);
    unlink(link.c_str());
    unlink(record.c_str());
  }
  other.Stop();
}

// A host that writes every 20 ms never lets the line fall quiet: the display
// still ends soon after SIGTERM, with what was written before it.
TEST(VdisplayEnd, OnSigtermWhileAHostKeepsWriting) {
  VirtualDisplay display;
  const int fd = open(display.path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread host([&] {
    while (!stop) {
      if (write(fd, "x", 1) == 1) ++writes;
      std::this_thread::sleep_for(20ms);  // the host's pace, not a wait for an event
    }
  });
  // The display has taken bytes from the host once its log shows them.
  const auto end = Clock::now() + kPatience;
  while (display.Received().empty() && Clock::now() < end) std::this_thread::sleep_for(5ms);
  ASSERT_NE(display.Received(), "");
  const auto began = Clock::now();
  display.process().Signal(SIGTERM);
  EXPECT_EQ(display.process().Wait(kPatience), 0);
  const auto took = Clock::now() - began;
  stop = true;
  host.join();
  close(fd);
  // Before, it took in bytes until the line was quiet for 50 ms, for up to
  // 100 rounds: 2 s at this pace.
  EXPECT_LT(took, 1500ms);
}

}  // namespace
