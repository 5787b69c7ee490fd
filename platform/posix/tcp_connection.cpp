// TCP connections over POSIX sockets: non-blocking throughout, every wait a
// poll with a deadline.
#include "tcp_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/file_descriptor.h"
#include "poll_for.h"

namespace platform {

struct TcpConnection::Socket {
  FileDescriptor fd;
};

namespace {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE, set on the socket, does it there
#endif

// Waits until fd is ready for events. 0 when it is (or when the next call
// will say why not), ETIMEDOUT when deadline passes first, or the error that
// ended the wait.
int WaitFor(int fd, short events, SteadyClock::time_point deadline) {
  const int came = PollFor(fd, events, Deadline(deadline));
  if (came > 0) return 0;
  return came == 0 ? ETIMEDOUT : errno;
}

// Connects fd to address before deadline: 0, or why not.
int ConnectOne(int fd, const SocketAddress& address, SteadyClock::time_point deadline) {
  const auto* target = reinterpret_cast<const sockaddr*>(address.bytes.data());
  if (::connect(fd, target, static_cast<socklen_t>(address.bytes.size())) == 0) return 0;
  // A non-blocking connect goes on in the background (EINPROGRESS), or after
  // a signal (EINTR); either way its outcome is known when the socket turns
  // writable.
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  if (const int error = WaitFor(fd, POLLOUT, deadline)) return error;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

Resolution ResolveWithSystem(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  Resolution result;
  if (resolved != 0) {
    // The resolver's own codes (EAI_*) are not errno values: they keep
    // their text, under the code of the condition they come closest to.
    if (resolved == EAI_SYSTEM) {
      const SystemError error = SystemErrorOf(errno);
      result.error = {error.code, "cannot resolve " + host + ": " + error.text};
    } else {
      result.error = ErrorOf(std::errc::host_unreachable,
                             "cannot resolve " + host + ": " + gai_strerror(resolved));
    }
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
  const Resolution resolution = Resolve(host, port, deadline);
  if (resolution.addresses.empty()) {
    lastError_ = resolution.error;
    return false;
  }

  SystemError failure = SystemErrorOf(EADDRNOTAVAIL);
  for (const SocketAddress& address : resolution.addresses) {
    FileDescriptor fd(
        ::socket(address.family, address.type | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol));
    if (!fd.valid()) {
      failure = SystemErrorOf(errno);
      continue;
    }
    if (const int error = ConnectOne(fd.get(), address, deadline)) {
      failure = SystemErrorOf(error);
      if (error == ETIMEDOUT) break;  // no time left for the next address
      continue;
    }
    // Each write of the display's few bytes is to leave at once.
    const int on = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#ifdef SO_NOSIGPIPE
    setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    socket_ = std::make_unique<Socket>(Socket{std::move(fd)});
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
  const int fd = socket_->fd.get();
  while (sent < size) {
    const ssize_t count = ::send(fd, data + sent, size - sent, kSendFlags);
    if (count >= 0) {
      sent += static_cast<size_t>(count);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      lastError_ = SystemErrorOf(errno);
      return false;
    }
    // The peer's window and our buffer are full: it has stopped reading.
    if (const int error = WaitFor(fd, POLLOUT, deadline)) {
      lastError_ = SystemErrorOf(error);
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
  const int fd = socket_->fd.get();
  for (;;) {
    const ssize_t count = ::recv(fd, data, size, 0);
    if (count > 0) {
      received = static_cast<size_t>(count);
      return true;
    }
    if (count == 0) {
      lastError_ = ErrorOf(std::errc::connection_reset, "the server closed the connection");
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      lastError_ = SystemErrorOf(errno);
      return false;
    }
    const int error = WaitFor(fd, POLLIN, deadline);
    if (error == ETIMEDOUT) return true;
    if (error != 0) {
      lastError_ = SystemErrorOf(error);
      return false;
    }
  }
}

bool TcpConnection::EndSending() { return socket_ && shutdown(socket_->fd.get(), SHUT_WR) == 0; }

bool TcpConnection::IsOpen() const { return socket_ != nullptr; }

void TcpConnection::Close() {
  // Bytes already handed over still leave after the close: the system
  // delivers them in the background, without holding us up.
  socket_.reset();
}

}  // namespace platform
