// A TCP connection to a server, for the network ports (network_port.cpp):
// POSIX sockets in posix/tcp_connection.cpp, Winsock in win32/ (same file
// name). Every wait has a deadline; nothing here ever blocks without one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_device.h"

namespace platform {

using SteadyClock = std::chrono::steady_clock;

class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection() { Close(); }
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Resolves host (a name or a numeric address) and connects to port on the
  // first of its addresses that accepts before deadline. Small writes leave
  // at once (no Nagle delay), and a write to a connection the peer has closed
  // fails instead of raising a signal. False, with nothing left open, when
  // the name does not resolve, every address refuses, or deadline passes.
  bool Connect(const std::string& host, uint16_t port, SteadyClock::time_point deadline);

  // Sends size bytes, waiting for room until deadline; sent receives how many
  // went. False when the connection fails or deadline passes first (with a
  // timed-out error).
  bool Send(const char* data, size_t size, SteadyClock::time_point deadline, size_t& sent);

  // Receives what has arrived, up to size bytes, waiting until deadline for
  // the first (not at all when deadline has passed); received is 0 when
  // nothing came in time. False when the connection fails or the peer has
  // closed it.
  bool Receive(char* data, size_t size, SteadyClock::time_point deadline, size_t& received);

  // Ends the connection in order: says that nothing more will come (TCP's
  // FIN after the bytes sent) and waits until deadline for the peer to end
  // its side too, dropping what it still sends. Closing with bytes of the
  // peer unread would reset the connection instead, and the peer would drop
  // what it had not yet passed on. Closes the connection in any case.
  void Finish(SteadyClock::time_point deadline);

  bool IsOpen() const;
  // Closes at once.
  void Close();

  // Why the last call failed: the system's code and text.
  const SystemError& LastError() const { return lastError_; }

 private:
  // The system's socket, behind an integer wide enough for either kind.
  intptr_t socket_ = -1;
  bool started_ = false;  // Winsock: WSAStartup was called and needs its cleanup
  SystemError lastError_;
};

}  // namespace platform
