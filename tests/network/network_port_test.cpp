// Network ports at the platform layer: what an open may take, given a budget
// of the caller's, against a server that never answers and a name server
// that never answers (the resolver stood in for by one that blocks until
// the test ends).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/serial_device.h"
#include "tcp_connection.h"
#include "tests/network/servers.h"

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

}  // namespace
