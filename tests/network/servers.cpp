/*
 * Starts and watches the servers that the network tests connect to. FreePort and Ser2netPath are
 * small lookups. Ser2net writes a YAML configuration, runs ser2net as a child process and watches
 * it through /proc: through the kernel's TCP table to learn when it listens, and through the
 * descriptors its pid file points to for whether it holds the device. TestServer listens on
 * loopback and runs one thread that serves one client at a time in the chosen Behaviour. The
 * thread records what it reads in data_ and commands_, under mutex_, and stops when the destructor
 * writes to the wake_ pipe.
 */
#include "tests/network/servers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace xelnet {

namespace {

using namespace std::chrono_literals;
using xeltest::Lines;
using xeltest::ReadFile;
using xeltest::TempPath;
using Clock = std::chrono::steady_clock;

// Telnet command codes, used both to build the junk that Serve sends and to drive its parser.
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kComPortOption = 44;

// Each int becomes one raw byte, so values up to 255 fit; Bytes({0, 0, 0x25, 0x80}) is 9600 as
// four big-endian bytes.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text.push_back(static_cast<char>(b));
  return text;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error return rather than a SIGPIPE for the whole test process. On an error or a zero return it
// stops without reporting.
void WriteAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// Whether 127.0.0.1:port is listening, from the kernel's table.
bool Listening(uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::istringstream table(ReadFile("/proc/net/tcp"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (address == local && state == "0A") return true;
  }
  return false;
}

}  // namespace

// The address's port is zero, so bind lets the kernel choose one, and getsockname reads it back.
// The socket is closed before returning, so the port is only known to be free as of that moment,
// and callers bind it right away.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  return ntohs(address.sin_port);
}

// An empty result means no executable was found in any of the three places; the test fixture skips
// on it.
std::string Ser2netPath() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// The accepter line gets the telnet(rfc2217) prefix only for RFC 2217. settings goes into the
// connector unchanged, for example "9600n81" or "1200e72".
Ser2net::Ser2net(const std::string& device, uint16_t port, bool rfc2217,
                 const std::string& settings)
    : device_(device), port_(port), config_(TempPath("ser2net-" + std::to_string(port) + ".yaml")) {
  // "local": the pseudo-terminal has no modem lines to wait for.
  std::ofstream(config_) << "connection: &display\n"
                         << "  accepter: " << (rfc2217 ? "telnet(rfc2217)," : "")
                         << "tcp,127.0.0.1," << port << "\n"
                         << "  connector: serialdev," << device << "," << settings << ",local\n";
  // Starts only after the file is flushed and closed, because ser2net reads it at launch.
  Start();
}

Ser2net::~Ser2net() {
  Stop();
  unlink(config_.c_str());
}

// Starting twice without a Stop fails the assertion and returns early. After launch it polls the
// TCP table every 10 ms for up to 20 s, so a caller can connect as soon as Start returns.
void Ser2net::Start() {
  ASSERT_EQ(process_, nullptr);
  // -n: in the foreground; -u: no UUCP lock files; -P: its pid file among
  // the test's files.
  process_ = std::make_unique<xeltest::ChildProcess>(
      std::vector<std::string>{Ser2netPath(), "-n", "-u", "-c", config_, "-P", config_ + ".pid"});
  const auto deadline = Clock::now() + 20s;
  while (!Listening(port_) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(Listening(port_)) << "ser2net did not listen on " << port_;
}

// Does nothing when not running, so calling Stop in the destructor after an explicit Stop is
// harmless. The pid file is removed so that HoldsDevice reports false afterwards.
void Ser2net::Stop() {
  if (process_ == nullptr) return;
  process_->Signal(SIGTERM);
  process_->Wait();
  process_.reset();
  unlink((config_ + ".pid").c_str());
}

void Ser2net::Signal(int number) {
  if (process_ != nullptr) process_->Signal(number);
}

// readlink does not end its result with a zero byte, hence the zeroed buffer and the size minus
// one. The match is an exact string comparison, so device_ must be the path the link resolves to.
// With no pid file, or a process already gone, the answer is false.
bool Ser2net::HoldsDevice() const {
  // Our own children's descriptors are ours to look at in /proc.
  const std::string pidText = ReadFile(config_ + ".pid");
  if (pidText.empty()) return false;
  const std::string folder = "/proc/" + std::to_string(std::stoi(pidText)) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool holds = false;
  while (dirent* entry = readdir(dir)) {
    char target[256] = {};
    const std::string link = folder + "/" + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && device_ == target) holds = true;
  }
  closedir(dir);
  return holds;
}

// Polls every 5 ms for up to 20 s, then only records a failure, so a server that never lets go
// does not stop the test.
void Ser2net::WaitUntilDeviceFree() const {
  const auto deadline = Clock::now() + 20s;
  while (HoldsDevice() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(HoldsDevice());
}

// The small receive buffer is set on the listener before listen, so accepted connections start
// with it. The wake pipe lets the destructor interrupt any poll of the thread, and the thread
// starts last, once every field it reads is set.
TestServer::TestServer(Behaviour behaviour) : behaviour_(behaviour) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A small window, so that a client fills it soon when nobody reads.
  const int small = 4096;
  setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener_, 16), 0);
  EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
  port_ = ntohs(address.sin_port);
  EXPECT_EQ(pipe2(wake_, O_CLOEXEC), 0);
  thread_ = std::thread([this] { Run(); });
}

// The byte on the wake pipe ends whichever loop the thread is in. held_ is closed only after join,
// because the thread appends to it.
TestServer::~TestServer() {
  const char stop = 'x';
  EXPECT_EQ(write(wake_[1], &stop, 1), 1);
  thread_.join();
  for (int fd : held_) close(fd);
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

// A copy taken under the lock, since the thread may be appending at the same time.
std::string TestServer::Data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

std::string TestServer::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

// Polls with no timeout and checks the wake pipe first, so a stop wins over a waiting client.
// kNeverRead keeps each connection open without reading, so the client's buffers fill. kReset
// hangs up at once. Other behaviours serve the client until the session ends, then close it and
// accept the next.
void TestServer::Run() {
  // One client served at a time, as a serial port server does.
  for (;;) {
    pollfd entries[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) continue;
    if (entries[0].revents != 0) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (behaviour_ == Behaviour::kNeverRead) {
      held_.push_back(fd);
      continue;
    }
    if (behaviour_ == Behaviour::kReset) {
      // Closed with a zero linger: the client gets a reset, not an end.
      const linger abort{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      close(fd);
      continue;
    }
    if (behaviour_ == Behaviour::kFlood) {
      Flood(fd);
    } else {
      Serve(fd);
    }
    close(fd);
  }
}

// Sends 1 MiB chunks through an 8 MiB send buffer while recording whatever the client sends. It
// stops on the wake pipe, an error or a hangup.
void TestServer::Flood(int fd) {
  // A display that chatters without end: the client never finds the line
  // quiet, and its close must end on its own deadline.
  // Big pieces through a big buffer: the client finds more waiting each time
  // it looks, however fast it reads.
  const std::string chatter(1 << 20, 'z');
  const int bufferBytes = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
  bool clientDone = false;
  for (;;) {
    pollfd entries[2] = {{wake_[0], POLLIN, 0},
                         {fd, static_cast<short>(POLLOUT | (clientDone ? 0 : POLLIN)), 0}};
    if (poll(entries, 2, -1) < 0) continue;
    if (entries[0].revents != 0) return;
    if ((entries[1].revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0) return;
      // After end of file, POLLIN would stay set forever, so it is dropped from the next poll to
      // keep the loop from spinning.
      if (n == 0) clientDone = true;
      std::lock_guard lock(mutex_);
      data_.append(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    if ((entries[1].revents & (POLLERR | POLLHUP)) != 0) return;
    if ((entries[1].revents & POLLOUT) != 0 &&
        send(fd, chatter.data(), chatter.size(), MSG_NOSIGNAL) < 0) {
      return;
    }
  }
}

// Sends junk first, then parses the client's Telnet stream byte by byte. IAC IAC gives one data
// byte 255. WILL through DONT take an option byte. SB collects a payload until IAC SE, keeping
// doubled IACs as one. Any other command byte is dropped.
void TestServer::Serve(int fd) {
  // Junk of every kind a confused server might send: bare commands, offers
  // of options nobody asked for, notifications, unknown and broken
  // subnegotiations.
  const std::string junk = Bytes({kIac,  241,   kIac, 249,  kIac, 242,   kIac,
                                  kWill, 1,     kIac, kDo,  24,   kIac,  kSb,
                                  24,    1,     kIac, kSe,  kIac, kSb,   kComPortOption,
                                  107,   0x30,  kIac, kSe,  kIac, kSb,   kComPortOption,
                                  106,   0x60,  kIac, kSe,  kIac, kWill, 200,
                                  kIac,  kDont, 77,   kIac, kSb,  kIac,  kSe,
                                  kIac,  kSb,   99,   1,    kIac, kWill, 201});
  WriteAll(fd, junk);
  enum { kData, kCommand, kOption, kSub, kSubIac } state = kData;
  uint8_t verb = 0;
  std::string payload;
  // Indexed by who owns the option (1 for WILL or WONT) and by option number. Each request is
  // answered once, so a client repeating an offer cannot start an endless exchange.
  bool answered[2][256] = {};
  // The port's settings by command: 9600 8N1 until a client sets them.
  std::string current[5] = {"", Bytes({0, 0, 0x25, 0x80}), Bytes({8}), Bytes({1}), Bytes({1})};
  for (;;) {
    pollfd entries[2] = {{wake_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) continue;
    if (entries[0].revents != 0) return;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A read of zero or less means the client closed or failed; Run then closes the connection.
    if (n <= 0) return;
    std::string reply;
    std::lock_guard lock(mutex_);
    for (ssize_t i = 0; i < n; ++i) {
      const auto byte = static_cast<uint8_t>(buffer[i]);
      switch (state) {
        case kData:
          if (byte == kIac) {
            state = kCommand;
          } else {
            data_.push_back(static_cast<char>(byte));
          }
          break;
        case kCommand:
          state = kData;
          if (byte == kIac) {
            data_.push_back(static_cast<char>(byte));
          } else if (byte >= kWill && byte <= kDont) {
            verb = byte;
            state = kOption;
          } else if (byte == kSb) {
            payload.clear();
            state = kSub;
          }
          break;
        case kOption: {
          state = kData;
          const bool theirs = verb == kWill || verb == kWont;
          if ((verb != kWill && verb != kDo) || answered[theirs][byte]) break;
          answered[theirs][byte] = true;
          // Only options 0 and 3, and 44 when the client offers it, are accepted. Example: IAC
          // WILL 44 gets IAC DO 44 followed by junk. WONT and DONT are never answered.
          const bool known = byte == 0 || byte == 3 || (theirs && byte == kComPortOption);
          reply += Bytes({kIac, theirs ? (known ? kDo : kDont) : (known ? kWill : kWont), byte});
          reply += junk;
          break;
        }
        case kSub:
          if (byte == kIac) {
            state = kSubIac;
          } else {
            payload.push_back(static_cast<char>(byte));
          }
          break;
        case kSubIac:
          if (byte == kIac) {
            payload.push_back(static_cast<char>(byte));
            state = kSub;
            break;
          }
          state = kData;
          // Logged as command=hex bytes: IAC SB 44 1 00 00 25 80 IAC SE adds "1=00002580 ", which
          // the fault test looks for.
          if (payload.size() >= 2 && static_cast<uint8_t>(payload[0]) == kComPortOption) {
            char line[64];
            std::snprintf(line, sizeof line, "%d=", payload[1]);
            commands_ += line;
            for (size_t k = 2; k < payload.size(); ++k) {
              std::snprintf(line, sizeof line, "%02X", static_cast<uint8_t>(payload[k]));
              commands_ += line;
            }
            commands_ += " ";
            // The answer, between junk: the value set, or for a value of
            // 0 the current one.
            const int command = payload[1];
            std::string value = payload.substr(2);
            if (command >= 1 && command <= 4) {
              // An all-zero value is a query and leaves the setting as it was. The reply carries
              // the command plus 100, with any 255 byte of the value doubled.
              if (value.find_first_not_of('\0') != std::string::npos) current[command] = value;
              value = current[command];
            }
            reply += junk + Bytes({kIac, kSb, kComPortOption, command + 100});
            for (char c : value) {
              reply.push_back(c);
              if (static_cast<uint8_t>(c) == kIac) reply.push_back(c);
            }
            reply += Bytes({kIac, kSe}) + junk;
          }
          break;
      }
    }
    // One reply per read, holding every answer earned by that batch of bytes.
    WriteAll(fd, reply);
  }
}

}  // namespace xelnet
