// Network ports over Winsock, in-process: a server of the test's own on
// 127.0.0.1 takes what the serial device writes, raw and over RFC 2217.
#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/serial_device.h"

namespace {

using namespace std::string_literals;

// A listening socket on 127.0.0.1 and a thread that serves one client: for
// RFC 2217 it agrees to COM-PORT-OPTION and answers each command with its
// value; it keeps every byte the client sent.
class LoopbackServer {
 public:
  // The port is left at zero, so bind takes any free loopback port and getsockname reads back the
  // one it got; the thread starts only after port_ is set.
  explicit LoopbackServer(bool rfc2217) {
    WSADATA data{};
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, rfc2217] { Serve(rfc2217); });
  }
  // The listener is closed before the join, so a Serve still blocked in accept returns
  // INVALID_SOCKET and the join can end.
  ~LoopbackServer() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  uint16_t port() const { return port_; }
  // Everything received, once the client has closed.
  std::string Received() {
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  // Serves a single client and then returns; a second connection is never accepted.
  void Serve(bool rfc2217) {
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    std::string pending;
    char buffer[1024];
    for (;;) {
      const int count = recv(client, buffer, sizeof buffer, 0);
      // Zero is an orderly close by the client, a negative count an error; both end the session.
      if (count <= 0) break;
      received_.append(buffer, count);
      if (!rfc2217) continue;
      // Bytes wait in pending until a whole command has arrived, so a command split across two
      // recv calls is still answered.
      pending.append(buffer, count);
      std::string reply;
      // WILL COM-PORT-OPTION gets DO; each subnegotiation its answer.
      for (size_t at; (at = pending.find("\xFF\xFB\x2C"s)) != std::string::npos;) {
        reply += "\xFF\xFD\x2C"s;
        pending.erase(at, 3);
      }
      // A subnegotiation without its closing IAC SE stays in pending for the next recv. Byte 3 is
      // the command after IAC SB 44, and RFC 2217 has the server answer with that command plus
      // 100: SET-BAUDRATE, 1, comes back as 101 with the same value.
      for (size_t at; (at = pending.find("\xFF\xFA\x2C"s)) != std::string::npos;) {
        const size_t end = pending.find("\xFF\xF0"s, at);
        if (end == std::string::npos) break;
        std::string answer = pending.substr(at, end + 2 - at);
        answer[3] = static_cast<char>(answer[3] + 100);
        reply += answer;
        pending.erase(at, end + 2 - at);
      }
      send(client, reply.data(), static_cast<int>(reply.size()), 0);
    }
    closesocket(client);
  }

  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::string received_;
  std::thread thread_;
};

// The settings read are applied back unchanged; the 1000 ms total write timeout keeps a stalled
// write from blocking the test. A short write counts as failure, and Close runs whatever the
// result.
bool WriteText(platform::SerialDevice& device, const std::string& name, const std::string& text) {
  platform::SerialSettings settings;
  platform::SerialTimeouts timeouts;
  timeouts.writeTotalConstantMs = 1000;
  uint32_t written = 0;
  const bool ok = device.Open(name) && device.ReadSettings(settings) &&
                  device.ApplySettings(settings) && device.ApplyTimeouts(timeouts) &&
                  device.Write(text.data(), static_cast<uint32_t>(text.size()), written) &&
                  written == text.size();
  device.Close();
  return ok;
}

TEST(WinsockNetworkPort, RawTcpCarriesTheBytesAsTheyAre) {
  LoopbackServer server(false);
  auto device = platform::CreateSerialDevice();
  // The s suffix keeps the embedded NUL and everything after it, so the raw port must pass 0xFF
  // and 0x00 through untouched.
  const std::string text = "Ol\xA0\xFF\r\n\0!"s;
  EXPECT_TRUE(WriteText(*device, "socket://127.0.0.1:" + std::to_string(server.port()) + ":", text))
      << device->LastError().text;
  EXPECT_EQ(server.Received(), text);
}

TEST(WinsockNetworkPort, Rfc2217SetsTheLineAndDoublesIac) {
  LoopbackServer server(true);
  auto device = platform::CreateSerialDevice();
  EXPECT_TRUE(WriteText(*device, "rfc2217://127.0.0.1:" + std::to_string(server.port()),
                        "a\xFF"
                        "b"))
      << device->LastError().text;
  const std::string received = server.Received();
  // 9600 baud, then the text with its IAC doubled.
  EXPECT_NE(received.find("\xFF\xFA\x2C\x01\x00\x00\x25\x80\xFF\xF0"s), std::string::npos);
  EXPECT_NE(received.find("a\xFF\xFF"
                          "b"),
            std::string::npos);
}

// Each name must fail within 10 seconds and leave a reason: a port one above the listener, a name
// under the reserved .invalid domain, which never resolves, and an IPv6 address missing its
// closing bracket.
TEST(WinsockNetworkPort, NothingListeningAndBadNamesFailWithAReason) {
  LoopbackServer closed(false);
  const std::string refused = "socket://127.0.0.1:" + std::to_string(closed.port() + 1);
  for (const std::string& name :
       {refused, "rfc2217://no-such-display.invalid:7000"s, "socket://[::1:7000"s}) {
    auto device = platform::CreateSerialDevice();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device->Open(name)) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << name;
    EXPECT_FALSE(device->LastError().text.empty()) << name;
  }
  // The server's thread is waiting for a client: let it end.
  auto device = platform::CreateSerialDevice();
  // An empty text only connects and closes, which ends Serve; the result does not matter.
  WriteText(*device, "socket://127.0.0.1:" + std::to_string(closed.port()), "");
}

}  // namespace
