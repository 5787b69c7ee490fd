// TCP connections over Winsock: non-blocking throughout, every wait a select
// with a deadline (select, unlike WSAPoll, reports a refused connect).
#include "tcp_connection.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <system_error>

#include "error_text.h"

namespace platform {

namespace {

SystemError ErrorOf(int code) { return {code, win32::SystemErrorText(static_cast<DWORD>(code))}; }

// A deadline that passes is reported the same way on every system.
SystemError TimedOut() {
  return {static_cast<int>(std::errc::timed_out), "the peer did not respond in time"};
}

SOCKET SocketOf(intptr_t value) { return static_cast<SOCKET>(value); }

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

int ConnectOne(SOCKET s, const addrinfo& address, SteadyClock::time_point deadline) {
  if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return 0;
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

bool TcpConnection::Connect(const std::string& host, uint16_t port,
                            SteadyClock::time_point deadline) {
  Close();
  WSADATA data{};
  if (const int error = WSAStartup(MAKEWORD(2, 2), &data)) {
    lastError_ = ErrorOf(error);
    return false;
  }
  started_ = true;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
    const int error = WSAGetLastError();
    lastError_ = {error, "cannot resolve " + host + ": " + ErrorOf(error).text};
    Close();
    return false;
  }
  SystemError failure = ErrorOf(WSAEADDRNOTAVAIL);
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    SOCKET s = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (s == INVALID_SOCKET) {
      failure = ErrorOf(WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    int error = ioctlsocket(s, FIONBIO, &nonBlocking) == 0 ? 0 : WSAGetLastError();
    if (error == 0) error = ConnectOne(s, *address, deadline);
    if (error != 0) {
      closesocket(s);
      failure = error == WSAETIMEDOUT ? TimedOut() : ErrorOf(error);
      if (error == WSAETIMEDOUT) break;  // no time left for the next address
      continue;
    }
    // Each write of the display's few bytes is to leave at once.
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    socket_ = static_cast<intptr_t>(s);
    break;
  }
  freeaddrinfo(addresses);
  if (socket_ == -1) {
    lastError_ = {failure.code, "cannot connect to " + host + " port " + std::to_string(port) +
                                    ": " + failure.text};
    Close();
    return false;
  }
  return true;
}

bool TcpConnection::Send(const char* data, size_t size, SteadyClock::time_point deadline,
                         size_t& sent) {
  sent = 0;
  if (socket_ == -1) {
    lastError_ = ErrorOf(WSAENOTSOCK);
    return false;
  }
  const SOCKET s = SocketOf(socket_);
  while (sent < size) {
    const int chunk = static_cast<int>(std::min<size_t>(size - sent, INT_MAX));
    const int count = send(s, data + sent, chunk, 0);
    if (count != SOCKET_ERROR) {
      sent += static_cast<size_t>(count);
      continue;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      lastError_ = ErrorOf(error);
      return false;
    }
    // The peer's window and our buffer are full: it has stopped reading.
    if (const int waited = WaitFor(s, true, deadline)) {
      lastError_ = waited == WSAETIMEDOUT ? TimedOut() : ErrorOf(waited);
      return false;
    }
  }
  return true;
}

bool TcpConnection::Receive(char* data, size_t size, SteadyClock::time_point deadline,
                            size_t& received) {
  received = 0;
  if (socket_ == -1) {
    lastError_ = ErrorOf(WSAENOTSOCK);
    return false;
  }
  const SOCKET s = SocketOf(socket_);
  for (;;) {
    const int count = recv(s, data, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
    if (count > 0) {
      received = static_cast<size_t>(count);
      return true;
    }
    if (count == 0) {
      lastError_ = {static_cast<int>(std::errc::connection_reset),
                    "the server closed the connection"};
      return false;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      lastError_ = ErrorOf(error);
      return false;
    }
    const int waited = WaitFor(s, false, deadline);
    if (waited == WSAETIMEDOUT) return true;
    if (waited != 0) {
      lastError_ = ErrorOf(waited);
      return false;
    }
  }
}

void TcpConnection::Finish(SteadyClock::time_point deadline) {
  if (socket_ != -1 && shutdown(SocketOf(socket_), SD_SEND) == 0) {
    char buffer[4096];
    size_t received = 0;
    while (Receive(buffer, sizeof buffer, deadline, received) && received > 0) {
    }
  }
  Close();
}

bool TcpConnection::IsOpen() const { return socket_ != -1; }

void TcpConnection::Close() {
  if (socket_ != -1) closesocket(SocketOf(socket_));
  socket_ = -1;
  if (started_) WSACleanup();
  started_ = false;
}

}  // namespace platform
