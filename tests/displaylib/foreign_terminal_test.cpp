// The library never writes into another program's terminal, by any route:
// a terminal's bare number that was absent, busy or lost and is then handed
// to another program; a link that changes between the library's open and
// its look at the link's owner; a link whose owner record is deleted, left
// pointing at another terminal, or locked by an unrelated process. Each
// route ends with another program holding the terminal the name now leads
// to, and nothing arriving there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Pkg_Xel01500/display_status.h"
#include "tests/displaylib/display_library.h"
#include "tests/support/pty.h"
#include "tests/support/waiting.h"
#include "tests/tools/programs.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using xeltest::DisplayLibrary;
using xeltest::PseudoTerminal;
using xeltest::VirtualDisplay;

// Long enough for the library's timer (500 ms) to have tried the port
// again: bytes that are to come have come by then.
constexpr auto kSeveralRetries = 1500ms;

bool Says(const XelDisplayStatus& status, const char* words) {
  return std::string(status.reason).find(words) != std::string::npos;
}

// Terminals until one gets number (the system hands out the lowest free
// one); null when other programs kept taking it first.
PseudoTerminal* TakeNumber(const std::string& number,
                           std::vector<std::unique_ptr<PseudoTerminal>>& terminals) {
  for (int i = 0; i < 64; ++i) {
    terminals.push_back(std::make_unique<PseudoTerminal>());
    if (terminals.back()->path() == number) return terminals.back().get();
  }
  return nullptr;
}

// How a bare terminal number stops being the display's before another
// program gets it.
struct BareRoute {
  const char* name;
  // Tells the library to open display's number and makes that number not
  // the display's: display ends, and its number goes to the next program
  // that asks for a terminal. False when another program got the number
  // before the library was told to open it (the round is played again).
  std::function<bool(const DisplayLibrary&, std::unique_ptr<PseudoTerminal>& display)> lose;
};

void PrintTo(const BareRoute& route, std::ostream* out) { *out << route.name; }

class BareNumber : public testing::TestWithParam<BareRoute> {};

TEST_P(BareNumber, ThatWasNotOursStaysNotOurs) {
  const BareRoute& route = GetParam();
  const DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  // Other tests running at the same time take terminals too: a round whose
  // number another program got first is played again.
  const xeltest::TerminalNumberTurn turn;
  std::vector<std::unique_ptr<PseudoTerminal>> terminals;
  PseudoTerminal* taker = nullptr;
  for (int round = 0; round < 20 && taker == nullptr; ++round) {
    xeltest::ResetDisplayLibrary();
    auto display = std::make_unique<PseudoTerminal>();
    const std::string number = display->path();
    const bool lost = route.lose(*lib, display);
    ASSERT_EQ(display, nullptr);
    terminals.clear();
    if (lost) taker = TakeNumber(number, terminals);
  }
  ASSERT_NE(taker, nullptr) << "other programs always took the number first";
  lib->Bematech_CD_EnviaTexto("agora", 1, 1);
  EXPECT_EQ(taker->Read(1, kSeveralRetries), "") << "bytes reached another program's terminal";
  EXPECT_NE(xeltest::DisplayStatus().state, XEL_DISPLAY_PRESENT);
  EXPECT_TRUE(Says(xeltest::DisplayStatus(), "number")) << xeltest::DisplayStatus().reason;
  xeltest::ResetDisplayLibrary();
}

const BareRoute kBareRoutes[] = {
    {"absent_at_start",
     [](const DisplayLibrary& lib, std::unique_ptr<PseudoTerminal>& display) {
       const std::string number = display->path();
       display.reset();
       if (lib.Bematech_CD_AbrePortaSerial(number.c_str()) == 1) {
         lib.Bematech_CD_FechaPortaSerial();
         return false;
       }
       return true;
     }},
    {"busy_at_start_then_holder_killed",
     [](const DisplayLibrary& lib, std::unique_ptr<PseudoTerminal>& display) {
       // Another host holds the port when the library is told to open it;
       // then it is killed, and the terminal ends.
       xeltest::ChildProcess holder(
           {XEL_HOST_PATH, "start", display->path(), "echo", "held", "sleep", "60000"});
       std::string line;
       while ((line = holder.ReadLine(xeltest::kPatience)) != "held" && !line.empty()) {
       }
       EXPECT_EQ(line, "held");
       EXPECT_EQ(lib.Bematech_CD_AbrePortaSerial(display->path().c_str()), -1);
       holder.Signal(SIGKILL);
       holder.Wait();
       display.reset();
       return line == "held";
     }},
    {"lost_through_a_stalled_write",
     [](const DisplayLibrary& lib, std::unique_ptr<PseudoTerminal>& display) {
       EXPECT_EQ(lib.Bematech_CD_AbrePortaSerial(display->path().c_str()), 1);
       bool lost = false;
       for (int i = 0; i < 5 && !lost; ++i) {
         display->Stall();
         lost = lib.Bematech_CD_EnviaTexto("texto", 1, 1) == 0;
       }
       EXPECT_TRUE(lost) << "the line never stalled";
       display.reset();
       return lost;
     }},
};

INSTANTIATE_TEST_SUITE_P(Field, BareNumber, testing::ValuesIn(kBareRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// A process apart from this one, made by fork, that holds locks and waits
// until it is told to end; it makes only calls that are safe after fork.
class LockHolder {
 public:
  // Takes both kinds of lock there are (flock's and fcntl's) on path, as
  // any program may.
  explicit LockHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(end_) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(end_[1]);
      const int fd = open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const bool held =
          fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fcntl(fd, F_SETLK, &lock) == 0;
      const char answer = held ? 'y' : 'n';
      [[maybe_unused]] ssize_t written = write(ready[1], &answer, 1);
      char byte;
      [[maybe_unused]] ssize_t got = read(end_[0], &byte, 1);
      _exit(0);
    }
    close(ready[1]);
    char answer = 'n';
    EXPECT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y') << "the locks of " << path << " could not be had";
  }
  ~LockHolder() {
    close(end_[1]);
    close(end_[0]);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int end_[2] = {-1, -1};
};

// How a link that had an owner record comes to lead to another program's
// terminal without a live owner that keeps a record.
struct LinkRoute {
  const char* name;
  // The virtual display under link goes, and the link comes to lead to
  // another program's terminal; returns that terminal.
  std::function<PseudoTerminal*(std::unique_ptr<VirtualDisplay>&, const std::string& link,
                                std::vector<std::unique_ptr<PseudoTerminal>>& terminals,
                                std::unique_ptr<LockHolder>& holder)>
      leadAstray;
};

void PrintTo(const LinkRoute& route, std::ostream* out) { *out << route.name; }

class LinkOnceOwned : public testing::TestWithParam<LinkRoute> {};

TEST_P(LinkOnceOwned, IsFollowedOnlyWhileALiveOwnerKeepsItsRecord) {
  const DisplayLibrary* lib = xeltest::BemaCD32();
  ASSERT_NE(lib, nullptr);
  xeltest::ResetDisplayLibrary();
  const std::string link = xeltest::TempPath(std::string("astray-") + GetParam().name);
  const xeltest::TerminalNumberTurn turn;
  std::vector<std::unique_ptr<PseudoTerminal>> terminals;
  std::unique_ptr<LockHolder> holder;
  PseudoTerminal* foreign = nullptr;
  for (int round = 0; round < 20 && foreign == nullptr; ++round) {
    auto display = std::make_unique<VirtualDisplay>(std::vector<std::string>{"--link", link});
    ASSERT_EQ(lib->Bematech_CD_AbrePortaSerial(link.c_str()), 1);
    ASSERT_TRUE(xeltest::WaitForState(XEL_DISPLAY_PRESENT));
    terminals.clear();
    foreign = GetParam().leadAstray(display, link, terminals, holder);
    if (foreign == nullptr) {
      lib->Bematech_CD_FechaPortaSerial();
      unlink(link.c_str());
      unlink((link + ".owner").c_str());
    }
  }
  ASSERT_NE(foreign, nullptr) << "other programs always took the number first";
  lib->Bematech_CD_EnviaTexto("agora", 1, 1);
  EXPECT_EQ(foreign->Read(1, kSeveralRetries), "") << "bytes reached another program's terminal";
  EXPECT_NE(xeltest::DisplayStatus().state, XEL_DISPLAY_PRESENT) << xeltest::DisplayStatus().reason;
  holder.reset();
  xeltest::ResetDisplayLibrary();
  unlink(link.c_str());
  unlink((link + ".owner").c_str());
}

// The virtual display is killed, and the library finds it away; its number
// is free for the next program that asks for a terminal.
std::string Kill(std::unique_ptr<VirtualDisplay>& display) {
  const std::string number = display->path();
  display->process().Signal(SIGKILL);
  display->process().Wait();
  display.reset();
  EXPECT_TRUE(xeltest::WaitForState(XEL_DISPLAY_AWAY));
  return number;
}

const LinkRoute kLinkRoutes[] = {
    {"stale_record_deleted",
     [](auto& display, const std::string& link, auto& terminals, auto&) {
       PseudoTerminal* taker = TakeNumber(Kill(display), terminals);
       unlink((link + ".owner").c_str());
       return taker;
     }},
    {"pointed_elsewhere_then_its_display_ended",
     [](auto& display, const std::string& link, auto& terminals, auto&) {
       terminals.push_back(std::make_unique<PseudoTerminal>());
       const std::string fresh = link + ".elsewhere";
       EXPECT_EQ(symlink(terminals.back()->path().c_str(), fresh.c_str()), 0);
       EXPECT_EQ(rename(fresh.c_str(), link.c_str()), 0);
       display->Stop();
       display.reset();
       return terminals.back().get();
     }},
    {"stale_record_locked_by_another_process",
     [](auto& display, const std::string& link, auto& terminals, auto& holder) {
       const std::string number = Kill(display);
       holder = std::make_unique<LockHolder>(link + ".owner");
       return TakeNumber(number, terminals);
     }},
};

INSTANTIATE_TEST_SUITE_P(Field, LinkOnceOwned, testing::ValuesIn(kLinkRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
