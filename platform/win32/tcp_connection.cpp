// TCP connections over Winsock: non-blocking throughout, every wait a select
// with a deadline (select, unlike WSAPoll, reports a refused connect).
#include "tcp_connection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <system_error>

#include "owners.h"

namespace platform {

// Winsock stays started while the socket is open; it is started before and
// cleaned up after it.
struct TcpConnection::Socket {
  win32::WinsockSession winsock;
  win32::SocketOwner socket;
};

namespace {

// A deadline that passes is reported the same way on every system.
SystemError TimedOut() {
  return platform::ErrorOf(std::errc::timed_out, "the peer did not respond in time");
}

// Waits until s is ready to read (or, with forWrite, to write; a connect's
// failure counts as ready). 0 when it is, WSAETIMEDOUT when deadline passes
// first, or the error that ended the wait.
int WaitFor(SOCKET s, bool forWrite, SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - SteadyClock::now());
  const int64_t micros = std::clamp<int64_t>(left.count(), 0, INT_MAX);
  timeval wait{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  const int count =
      select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &wait);
  if (count == SOCKET_ERROR) return WSAGetLastError();
  return count == 0 ? WSAETIMEDOUT : 0;
}

int ConnectOne(SOCKET s, const SocketAddress& address, SteadyClock::time_point deadline) {
  const auto* target = reinterpret_cast<const sockaddr*>(address.bytes.data());
  if (connect(s, target, static_cast<int>(address.bytes.size())) == 0) return 0;
  const int error = WSAGetLastError();
  if (error != WSAEWOULDBLOCK) return error;
  if (const int waited = WaitFor(s, true, deadline)) return waited;
  int result = 0;
  int length = sizeof result;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) != 0) {
    return WSAGetLastError();
  }
  return result;
}

}  // namespace

Resolution ResolveWithSystem(const std::string& host, uint16_t port) {
  Resolution result;
  // The resolver may run on a thread of its own: it starts Winsock for itself.
  const win32::WinsockSession winsock;
  if (!winsock.started()) {
    result.error = winsock.error();
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    const SystemError error = SystemErrorOf(WSAGetLastError());
    result.error = {error.code, "cannot resolve " + host + ": " + error.text};
    return result;
  }
  result.addresses = AddressesOf(found);
  freeaddrinfo(found);
  return result;
}

TcpConnection::TcpConnection() = default;
TcpConnection::~TcpConnection() { Close(); }

bool TcpConnection::Connect(const std::string& host, uint16_t port,
                            SteadyClock::time_point deadline) {
  Close();
  win32::WinsockSession winsock;
  if (!winsock.started()) {
    lastError_ = winsock.error();
    return false;
  }
  const Resolution resolution = Resolve(host, port, deadline);
  if (resolution.addresses.empty()) {
    lastError_ = resolution.error;
    return false;
  }
  SystemError failure = SystemErrorOf(WSAEADDRNOTAVAIL);
  for (const SocketAddress& address : resolution.addresses) {
    win32::SocketOwner s(socket(address.family, address.type, address.protocol));
    if (!s.valid()) {
      failure = SystemErrorOf(WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    int error = ioctlsocket(s.get(), FIONBIO, &nonBlocking) == 0 ? 0 : WSAGetLastError();
    if (error == 0) error = ConnectOne(s.get(), address, deadline);
    if (error != 0) {
      failure = error == WSAETIMEDOUT ? TimedOut() : SystemErrorOf(error);
      if (error == WSAETIMEDOUT) break;  // no time left for the next address
      continue;
    }
    // Each write of the display's few bytes is to leave at once.
    const BOOL on = TRUE;
    setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    socket_ = std::make_unique<Socket>(Socket{std::move(winsock), std::move(s)});
    return true;
  }
  lastError_ = {failure.code, "cannot connect to " + host + " port " + std::to_string(port) + ": " +
                                  failure.text};
  return false;
}

bool TcpConnection::Send(const char* data, size_t size, SteadyClock::time_point deadline,
                         size_t& sent) {
  sent = 0;
  if (!socket_) {
    lastError_ = NotOpenError();
    return false;
  }
  const SOCKET s = socket_->socket.get();
  while (sent < size) {
    const int chunk = static_cast<int>(std::min<size_t>(size - sent, INT_MAX));
    const int count = send(s, data + sent, chunk, 0);
    if (count != SOCKET_ERROR) {
      sent += static_cast<size_t>(count);
      continue;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      lastError_ = SystemErrorOf(error);
      return false;
    }
    // The peer's window and our buffer are full: it has stopped reading.
    if (const int waited = WaitFor(s, true, deadline)) {
      lastError_ = waited == WSAETIMEDOUT ? TimedOut() : SystemErrorOf(waited);
      return false;
    }
  }
  return true;
}

bool TcpConnection::Receive(char* data, size_t size, SteadyClock::time_point deadline,
                            size_t& received) {
  received = 0;
  if (!socket_) {
    lastError_ = NotOpenError();
    return false;
  }
  const SOCKET s = socket_->socket.get();
  for (;;) {
    const int count = recv(s, data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
    if (count > 0) {
      received = static_cast<size_t>(count);
      return true;
    }
    if (count == 0) {
      lastError_ =
          platform::ErrorOf(std::errc::connection_reset, "the server closed the connection");
      return false;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      lastError_ = SystemErrorOf(error);
      return false;
    }
    const int waited = WaitFor(s, false, deadline);
    if (waited == WSAETIMEDOUT) return true;
    if (waited != 0) {
      lastError_ = SystemErrorOf(waited);
      return false;
    }
  }
}

bool TcpConnection::EndSending() {
  return socket_ && shutdown(socket_->socket.get(), SD_SEND) == 0;
}

bool TcpConnection::IsOpen() const { return socket_ != nullptr; }

// The socket closes before Winsock is cleaned up (members go in reverse).
void TcpConnection::Close() { socket_.reset(); }

}  // namespace platform
