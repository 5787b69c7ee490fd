// A server of serial ports for the benchmarks, on 127.0.0.1 in this
// process: it serves one client after another until the process ends and
// reads as fast as bytes come.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace xelbench {

using namespace std::string_literals;

class DrainServer {
 public:
  // rfc2217: it agrees to the option and answers each setting (9600 8N1
  // for a question). closesItsSide: it ends a session when its client does;
  // otherwise it keeps the connection open for as long as it runs.
  explicit DrainServer(bool rfc2217, bool closesItsSide = true)
      : rfc2217_(rfc2217), closesItsSide_(closesItsSide) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] { Run(); }).detach();
  }
  // Paused, it reads and answers nothing, as a server stopped by SIGSTOP
  // (the system still takes bytes into the connection's buffers).
  void Pause(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    resumed_.notify_all();
  }
  std::string Name() const {
    return (rfc2217_ ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port_);
  }

 private:
  void Run() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string pending;
      char buffer[4096];
      for (ssize_t count; (count = ReadWhenServing(client, buffer, sizeof buffer)) > 0;) {
        if (!rfc2217_) continue;
        pending.append(buffer, static_cast<size_t>(count));
        std::string reply;
        for (size_t at; (at = pending.find("\xFF\xFB\x2C"s)) != std::string::npos;) {
          reply += "\xFF\xFD\x2C"s;
          pending.erase(0, at + 3);
        }
        for (size_t at; (at = pending.find("\xFF\xFA\x2C"s)) != std::string::npos;) {
          const size_t end = pending.find("\xFF\xF0"s, at);
          if (end == std::string::npos) break;
          std::string answer = pending.substr(at, end + 2 - at);
          answer[3] = static_cast<char>(answer[3] + 100);
          // A question (value 0) is answered with 9600 8N1.
          if (answer.find_first_not_of('\0', 4) == end - at) {
            answer = answer[3] == 101 ? "\xFF\xFA\x2C\x65\x00\x00\x25\x80\xFF\xF0"s
                                      : answer.substr(0, 4) + "\x01\xFF\xF0"s;
            if (answer[3] == 102) answer[4] = 8;
          }
          reply += answer;
          pending.erase(0, end + 2);
        }
        if (pending.size() > 4096) pending.erase(0, pending.size() - 16);
        if (!reply.empty()) send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      if (closesItsSide_) close(client);
    }
  }

  // Reads what the client sent; nothing of it is taken in while the
  // server is paused.
  ssize_t ReadWhenServing(int client, char* buffer, size_t size) {
    const ssize_t count = read(client, buffer, size);
    std::unique_lock lock(mutex_);
    resumed_.wait(lock, [this] { return !paused_; });
    return count;
  }

  bool rfc2217_;
  bool closesItsSide_;
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool paused_ = false;
  int listener_ = -1;
  uint16_t port_ = 0;
};

}  // namespace xelbench
