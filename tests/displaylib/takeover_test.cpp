// A link taken over again and again, as a virtual display takes over the
// link of one that was killed: the link leads for a moment to the killed
// display's terminal number, which another program holds by then, and then
// to the new display's terminal, named by a record whose owner runs. A host
// opening the port all the while writes to the new display only: what the
// library keeps is the device it opened, checked against the record, not
// whatever the name led to a moment before or after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/owner_record.h"
#include "platform/pseudo_terminal.h"
#include "tests/displaylib/display_library.h"
#include "tests/support/pty.h"
#include "tests/tools/programs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The owner, in a process of its own (made by fork: its lock must be
// another process's to count), taking the link over until it is told to
// stop. It makes only system calls; every text is made before the fork.
class TakingOver {
 public:
  TakingOver(const std::string& link, const std::string& foreign, const std::string& own)
      : link_(link), fresh_(link + ".fresh"), record_(platform::OwnerRecordPath(link)) {
    if (pipe(stop_) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = fork();
    if (pid_ != 0) return;
    close(stop_[1]);
    const std::string text = platform::OwnerRecordText({static_cast<long>(getpid()), own});
    platform::FileDescriptor record;
    for (;;) {
      // Taken over: the record names the new terminal, its owner holds the
      // lock, and the link is pointed there.
      platform::SystemError error;
      record = platform::OpenOwnerRecord(record_, O_RDWR | O_CREAT, &error);
      if (!record.valid() || ftruncate(record.get(), 0) != 0 ||
          pwrite(record.get(), text.data(), text.size(), 0) != ssize_t(text.size()) ||
          !platform::LockOwnerRecord(record.get())) {
        _exit(1);
      }
      Point(own);
      // Each owner lives a moment (the poll is its life, not a wait for
      // the test), and so does the link it leaves behind.
      pollfd stop{stop_[0], POLLIN, 0};
      if (poll(&stop, 1, 2) != 0) _exit(0);
      // Killed: the lock goes, and the link leads to the old number, which
      // another program has by now.
      record.Reset();
      Point(foreign);
      if (poll(&stop, 1, 1) != 0) _exit(0);
    }
  }
  ~TakingOver() {
    close(stop_[1]);
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    EXPECT_EQ(status, 0) << "the owner failed";
    close(stop_[0]);
  }

 private:
  void Point(const std::string& target) {
    unlink(fresh_.c_str());
    if (symlink(target.c_str(), fresh_.c_str()) != 0 ||
        rename(fresh_.c_str(), link_.c_str()) != 0) {
      _exit(1);
    }
  }

  const std::string link_;
  const std::string fresh_;
  const std::string record_;
  int stop_[2] = {-1, -1};
  pid_t pid_ = -1;
};

TEST(LinkTakenOver, TheHostWritesOnlyToTheTerminalItsOwnerNames) {
  const xeltest::DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::ResetDisplayLibrary();
  xeltest::PseudoTerminal foreign;
  xeltest::PseudoTerminal own;
  platform::LineDrain ownDrain(own.fd(), false);
  platform::LineDrain foreignDrain(foreign.fd(), false);
  const std::string link = xeltest::TempPath("taken-over");
  int opened = 0;
  {
    TakingOver owner(link, foreign.path(), own.path());
    // A bounded loop: long enough for the race to show where it is open
    // (a few in a hundred opens did), short beside the suite.
    const auto end = Clock::now() + 5s;
    for (int i = 0; i < 3000 && Clock::now() < end; ++i) {
      if (lib->Bematech_CD_AbrePortaSerial(link.c_str()) == 1) {
        ++opened;
        lib->Bematech_CD_EnviaTexto("x", 1, 1);
      }
      lib->Bematech_CD_FechaPortaSerial();
    }
  }
  xeltest::ResetDisplayLibrary();
  unlink(link.c_str());
  unlink(platform::OwnerRecordPath(link).c_str());
  unlink((link + ".fresh").c_str());
  EXPECT_GT(opened, 0) << "the port was never had";
  EXPECT_GT(ownDrain.count(), 0u);
  EXPECT_EQ(foreignDrain.count(), 0u) << "bytes reached another program's terminal";
}

}  // namespace
