// Network ports at the platform layer: what an open may take, given a budget
// of the caller's, against a server that never answers and a name server
// that never answers (the resolver stood in for by one that blocks until
// the test ends).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "platform/serial_device.h"
#include "tcp_connection.h"
#include "tests/network/servers.h"
#include "tests/tools/child_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using xelnet::TestServer;

// Far above any real figure: only a hang fails on it.
constexpr auto kGenerous = 20s;

// A name server that never answers: every resolution blocks until the test
// lets them all go, then fails. Resolutions the ports stopped waiting for
// end then, on their own threads.
class SilentNameServer {
 public:
  SilentNameServer() {
    {
      std::lock_guard lock(mutex);
      ++opened;
    }
    platform::SetResolverForTesting(&Resolve);
  }
  ~SilentNameServer() {
    platform::SetResolverForTesting(nullptr);
    std::lock_guard lock(mutex);
    releasedUpTo = opened;
    released.notify_all();
  }

 private:
  static platform::Resolution Resolve(const std::string& host, uint16_t) {
    std::unique_lock lock(mutex);
    const int mine = opened;
    released.wait(lock, [&] { return releasedUpTo >= mine; });
    return {{}, platform::ErrorOf(std::errc::host_unreachable, "cannot resolve " + host)};
  }
  static inline std::mutex mutex;
  static inline std::condition_variable released;
  // Each stand-in in turn, and the last one whose resolutions were let go.
  static inline int opened = 0;
  static inline int releasedUpTo = 0;
};

struct OpenCase {
  const char* label;
  std::optional<TestServer::Behaviour> server;  // none: the name does not resolve
  bool rfc2217;
  std::optional<std::chrono::milliseconds> budget;  // none: Open's own second
};

// Each open fails with a timed-out error once its budget is spent: not
// before (a budget longer than Open's second is used whole), and not long
// after (a silent name server cannot hold it).
TEST(NetworkPort, AnOpenThatGetsNoAnswerEndsWhenItsBudgetIsSpent) {
  const OpenCase cases[] = {
      {"RFC 2217 server that never answers, long budget", TestServer::Behaviour::kNeverRead, true,
       2500ms},
      {"RFC 2217 server that never answers, Open", TestServer::Behaviour::kNeverRead, true,
       std::nullopt},
      {"silent name server, raw, long budget", std::nullopt, false, 2500ms},
      {"silent name server, RFC 2217, short budget", std::nullopt, true, 300ms},
      {"silent name server, Open", std::nullopt, false, std::nullopt},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<TestServer> server;
    std::optional<SilentNameServer> names;
    std::string host = "display.test";
    uint16_t port = 7000;
    if (c.server) {
      server.emplace(*c.server);
      host = "127.0.0.1";
      port = server->port();
    } else {
      names.emplace();
    }
    const std::string name =
        (c.rfc2217 ? "rfc2217://" : "socket://") + host + ":" + std::to_string(port);
    auto device = platform::CreateSerialDevice();
    const auto start = Clock::now();
    const bool opened = c.budget ? device->OpenWithin(name, *c.budget) : device->Open(name);
    const auto took = Clock::now() - start;
    EXPECT_FALSE(opened);
    EXPECT_EQ(device->LastError().code, std::errc::timed_out) << device->LastError().text;
    EXPECT_GE(took, c.budget.value_or(1000ms));
    EXPECT_LT(took, c.budget.value_or(1000ms) + kGenerous);
  }
}

// The system's own resolver, asking a name server on 127.0.0.1 that takes
// every question and never answers. The resolver reads its name server from
// /etc/resolv.conf, so the open runs in a child process with a mount
// namespace of its own (unshare -m, for root only) in which a file naming
// 127.0.0.1 is mounted over it; the child is this program again, running
// the case below.
TEST(NetworkPort, AnOpenAskingASilentNameServerEndsWithItsBudget) {
  std::string unshare = "/usr/bin/unshare";
  if (access(unshare.c_str(), X_OK) != 0) unshare = "/bin/unshare";
  if (geteuid() != 0 || system((unshare + " -m true 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "needs root and unshare for a private /etc/resolv.conf";
  }
  const int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(53);
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(server);
    GTEST_SKIP() << "port 53 of 127.0.0.1 is taken";
  }
  const std::string resolvConf = ::testing::TempDir() + "silent-resolv.conf";
  std::ofstream(resolvConf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
  xeltest::ChildProcess child({unshare, "-m", "sh", "-c",
                               "mount --bind \"$0\" /etc/resolv.conf && XEL_SILENT_NAME_SERVER=1 "
                               "exec \"$1\" --gtest_filter=NetworkPort.SilentNameServerChild",
                               resolvConf, "/proc/" + std::to_string(getpid()) + "/exe"});
  const int status = child.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kGenerous));
  EXPECT_EQ(status, 0) << child.out() << child.err();
  EXPECT_NE(child.out().find("[       OK ]"), std::string::npos) << child.out();
  close(server);
  unlink(resolvConf.c_str());
}

// The child's half of the case above; skipped unless run by it.
TEST(NetworkPort, SilentNameServerChild) {
  if (std::getenv("XEL_SILENT_NAME_SERVER") == nullptr) GTEST_SKIP() << "run by the case above";
  const struct {
    const char* name;
    std::optional<std::chrono::milliseconds> budget;
  } cases[] = {{"socket://display.test:7000", 1500ms},
               {"rfc2217://display.test:7000", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = platform::CreateSerialDevice();
    const auto start = Clock::now();
    EXPECT_FALSE(c.budget ? device->OpenWithin(c.name, *c.budget) : device->Open(c.name));
    const auto took = Clock::now() - start;
    EXPECT_EQ(device->LastError().code, std::errc::timed_out) << device->LastError().text;
    EXPECT_GE(took, c.budget.value_or(1000ms));
    EXPECT_LT(took, c.budget.value_or(1000ms) + kGenerous);
  }
}

}  // namespace
