// Owners of the Win32 resources the platform layer holds, as FileDescriptor
// owns a POSIX descriptor: each holds one, cannot be copied, can be moved,
// and lets go of it in its destructor, so that no failure path needs a hand-
// written close and nothing is closed twice.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <utility>

#include "platform/error.h"

namespace platform::win32 {

// A kernel object's handle (a port opened with CreateFile).
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes the handle, if one is held.
  void Reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Winsock, started for as long as its owner lives: every WSAStartup that
// succeeded is matched by one WSACleanup.
class WinsockSession {
 public:
  // Starts Winsock 2.2; started() tells whether it did, error() why not.
  WinsockSession() {
    WSADATA data{};
    error_ = WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockSession() {
    if (error_ == 0) WSACleanup();
  }
  WinsockSession(WinsockSession&& other) noexcept : error_(std::exchange(other.error_, -1)) {}
  WinsockSession& operator=(WinsockSession&& other) noexcept {
    if (this != &other) {
      if (error_ == 0) WSACleanup();
      error_ = std::exchange(other.error_, -1);
    }
    return *this;
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  bool started() const { return error_ == 0; }
  SystemError error() const { return SystemErrorOf(error_); }

 private:
  int error_ = -1;
};

// A socket.
class SocketOwner {
 public:
  SocketOwner() = default;
  explicit SocketOwner(SOCKET s) : socket_(s) {}
  ~SocketOwner() { Reset(); }
  SocketOwner(SocketOwner&& other) noexcept
      : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
  SocketOwner& operator=(SocketOwner&& other) noexcept {
    if (this != &other) {
      Reset();
      socket_ = std::exchange(other.socket_, INVALID_SOCKET);
    }
    return *this;
  }
  SocketOwner(const SocketOwner&) = delete;
  SocketOwner& operator=(const SocketOwner&) = delete;

  SOCKET get() const { return socket_; }
  bool valid() const { return socket_ != INVALID_SOCKET; }
  // Closes the socket, if one is held.
  void Reset() {
    if (valid()) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace platform::win32
