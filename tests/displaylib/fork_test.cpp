// A host that forks: its child holds copies of every descriptor the library
// has, for as long as it lives. The library goes on as if there were no
// child: the port is the host's to open again at once, and a display that
// goes away costs the host no processor time while the child lives.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Pkg_Xel01500/display_status.h"
#include "tests/displaylib/display_library.h"
#include "tests/support/waiting.h"
#include "tests/tools/programs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The processor time of this whole process so far.
std::chrono::nanoseconds ProcessTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A child made by fork that does nothing but live: until End, or for life
// when given. It makes only calls that are safe after fork.
class Child {
 public:
  explicit Child(int lifeMs = -1) {
    int running[2];
    if (pipe(running) != 0 || pipe(end_) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(end_[1]);
      const char byte = 1;
      [[maybe_unused]] const ssize_t written = write(running[1], &byte, 1);
      pollfd end{end_[0], POLLIN, 0};
      poll(&end, 1, lifeMs);
      _exit(0);
    }
    // The child runs (what runs in a child at fork has run) once it says so.
    close(running[1]);
    char byte = 0;
    EXPECT_EQ(read(running[0], &byte, 1), 1);
    close(running[0]);
  }
  ~Child() { End(); }
  // Tells the child to end and waits until it has.
  void End() {
    if (end_[1] >= 0) close(end_[1]);
    end_[1] = -1;
    Wait();
  }
  // Waits until the child has ended.
  void Wait() {
    if (pid_ <= 0) return;
    waitpid(pid_, nullptr, 0);
    for (int& fd : end_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    pid_ = -1;
  }

 private:
  int end_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(ForkingHost, KeepsItsPortAndItsProcessor) {
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::ResetDisplayLibrary();
  const std::string link = xeltest::TempPath("forking");
  // A bounded loop: a few rounds, each a fork before the port is opened
  // again and one before the display goes.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto display =
        std::make_unique<xeltest::VirtualDisplay>(std::vector<std::string>{"--link", link});
    ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(link.c_str()), 1);
    {
      Child child;
      EXPECT_EQ(lib->Bematech_CD_FechaPortaSerial(), 1);
      EXPECT_EQ(lib->Bematech_CD_AbrePortaSerial(link.c_str()), 1)
          << "the port is busy while the child lives: " << xeltest::DisplayStatus().reason;
    }
    ASSERT_TRUE(xeltest::WaitForState(XEL_DISPLAY_PRESENT));
    // A child that lives a second of its own; the display goes meanwhile.
    Child child(1000);
    display->process().Signal(SIGKILL);
    display->process().Wait();
    display.reset();
    ASSERT_TRUE(xeltest::WaitForState(XEL_DISPLAY_AWAY));
    const auto wall = Clock::now();
    const auto busy = ProcessTime();
    child.Wait();
    const auto spent = ProcessTime() - busy;
    // A watcher that spins takes a core for the child's whole life; an idle
    // one takes next to nothing.
    EXPECT_LT(spent * 5, Clock::now() - wall)
        << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms busy";
    EXPECT_EQ(lib->Bematech_CD_FechaPortaSerial(), 1);
  }
  xeltest::ResetDisplayLibrary();
}

}  // namespace
