// The far side of network ports in tests, all on 127.0.0.1: Debian's ser2net
// serving a virtual display's terminal, and small servers of our own that
// misbehave on purpose.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/child_process.h"
#include "tests/tools/programs.h"

namespace xelnet {

// A TCP port on 127.0.0.1 that nobody listens on: the system picks it for a
// socket that is closed again at once.
uint16_t FreePort();

// The path of the ser2net program, or the empty text when it is not
// installed.
std::string Ser2netPath();

// ser2net serving device on 127.0.0.1:port, over raw TCP or Telnet with RFC
// 2217, with the line first set to settings (ser2net's form, "9600n81").
// Started by the constructor; Stop and Start again at will.
class Ser2net {
 public:
  Ser2net(const std::string& device, uint16_t port, bool rfc2217, const std::string& settings);
  ~Ser2net();
  void Start();  // returns once the port listens; fails the test otherwise
  void Stop();
  // Sends ser2net a signal (SIGSTOP: a server that takes no more part,
  // SIGCONT: back).
  void Signal(int number);
  // True while ser2net has the device open (a client is connected).
  bool HoldsDevice() const;
  // Waits until ser2net has let go of the device.
  void WaitUntilDeviceFree() const;

 private:
  std::string device_;
  uint16_t port_;
  std::string config_;
  std::unique_ptr<xeltest::ChildProcess> process_;
};

// A server of our own on 127.0.0.1 that takes one connection after another
// and treats each as its behaviour says; what clients sent is kept.
class TestServer {
 public:
  enum class Behaviour {
    kNeverRead,     // accepts, then neither reads nor writes
    kJunkRfc2217,   // an RFC 2217 server that mixes junk Telnet into all it says
    kSilentTelnet,  // reads everything, answers nothing
    kFlood,         // reads everything and sends without end, even after the client's FIN
    kReset,         // accepts, then resets the connection at once
  };
  explicit TestServer(Behaviour behaviour);
  ~TestServer();
  uint16_t port() const { return port_; }
  // The data bytes clients sent (Telnet removed), all connections together.
  std::string Data() const;
  // The settings commands' values received, as "command=hex ..." lines.
  std::string Commands() const;

 private:
  void Run();
  void Serve(int fd);
  void Flood(int fd);

  Behaviour behaviour_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::vector<int> held_;  // connections kept open, never read
  mutable std::mutex mutex_;
  std::string data_;
  std::string commands_;
  std::thread thread_;
};

}  // namespace xelnet
