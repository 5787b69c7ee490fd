// A TCP connection to a server, for the network ports (tcp_port.cpp): POSIX
// sockets in posix/tcp_connection.cpp, Winsock in win32/ (same file name),
// and the resolution of host names with a deadline in resolver.cpp. Every
// wait has a deadline; nothing here ever blocks without one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_device.h"
#include "platform/timeout.h"

namespace platform {

// One address a host name resolved to, as the system's socket calls take it.
struct SocketAddress {
  int family = 0;
  int type = 0;
  int protocol = 0;
  std::string bytes;  // the system's sockaddr
};

// What resolving a host name gave: its addresses, or why there are none.
struct Resolution {
  std::vector<SocketAddress> addresses;
  SystemError error;  // set when addresses is empty
};

// The addresses of a list the system's getaddrinfo made (struct addrinfo of
// either system; a template, so that this header needs no system header).
template <typename AddressInfo>
std::vector<SocketAddress> AddressesOf(const AddressInfo* found) {
  std::vector<SocketAddress> addresses;
  for (const AddressInfo* address = found; address != nullptr; address = address->ai_next) {
    addresses.push_back(
        {address->ai_family, address->ai_socktype, address->ai_protocol,
         std::string(reinterpret_cast<const char*>(address->ai_addr), address->ai_addrlen)});
  }
  return addresses;
}

// Resolves host (a name or a numeric address) for TCP to port with the
// system's resolver, which has no deadline of its own: posix/ or win32/
// tcp_connection.cpp.
Resolution ResolveWithSystem(const std::string& host, uint16_t port);

// Resolves host within deadline (resolver.cpp). A numeric address resolves
// at once; a name is resolved on a worker thread that is left to finish on
// its own when deadline passes first, with a timed-out error.
Resolution Resolve(const std::string& host, uint16_t port, SteadyClock::time_point deadline);

// Puts resolver in place of ResolveWithSystem for the names that Resolve
// hands to a worker (a test's stand-in for a name server that never
// answers); null puts the system's back.
using Resolver = Resolution (*)(const std::string& host, uint16_t port);
void SetResolverForTesting(Resolver resolver);

class TcpConnection {
 public:
  TcpConnection();
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Resolves host and connects to port on the first of its addresses that
  // accepts, all before deadline. Small writes leave at once (no Nagle
  // delay), and a write to a connection the peer has closed fails instead of
  // raising a signal. False, with nothing left open, when the name does not
  // resolve, every address refuses, or deadline passes.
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
  // what it had not yet passed on. Closes the connection in any case, at
  // deadline at the latest, however much the peer goes on sending.
  void Finish(SteadyClock::time_point deadline);

  bool IsOpen() const;
  // Closes at once.
  void Close();

  // Why the last call failed: the system's code and text.
  const SystemError& LastError() const { return lastError_; }

 private:
  // Says that nothing more will come (TCP's FIN after the bytes sent). False
  // when the connection is not open or the system refuses.
  bool EndSending();

  // The system's socket, owned: posix/ or win32/tcp_connection.cpp.
  struct Socket;
  std::unique_ptr<Socket> socket_;
  SystemError lastError_;
};

}  // namespace platform
