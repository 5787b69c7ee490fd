#include "tests/bridge/http_client.h"

#include <gtest/gtest.h>

#include <memory>

namespace xelbridgetest {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

tcp::endpoint Bridge(uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }

}  // namespace

Reply Exchange(uint16_t port, const std::string& raw) {
  asio::io_context context;
  beast::tcp_stream stream(context);
  Reply reply;
  // Result 0 stays when the connect or the read fails, so callers can tell "no answer" from any
  // real status.
  reply.result(0);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 1 << 20 is 1048576 bytes; a larger body makes the read fail, leaving result 0.
  parser.body_limit(1 << 20);
  // The expiry covers every operation on the stream, so a silent bridge makes run() return after
  // kHang.
  stream.expires_after(kHang);
  stream.async_connect(Bridge(port), [&](error_code error) {
    if (error) return;
    asio::async_write(stream, asio::buffer(raw), [&](error_code, std::size_t) {});
    // The read starts beside the write, not after it, and the write's error is ignored: a bridge
    // that answers or closes early still yields its reply.
    http::async_read(stream, buffer, parser, [&](error_code error, std::size_t) {
      if (!error) reply = parser.release();
    });
  });
  context.run();
  return reply;
}

std::string RawRequest(const std::string& method, uint16_t port, const std::string& path,
                       const std::string& body, const std::string& extraHeaders) {
  std::string raw = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n" + extraHeaders;
  // A POST with an empty body still gets "Content-Length: 0"; a GET gets these headers only when
  // it carries a body.
  if (method != "GET" || !body.empty()) {
    raw +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return raw + "\r\n" + body;
}

Reply Get(uint16_t port, const std::string& path) {
  return Exchange(port, RawRequest("GET", port, path));
}

Reply Post(uint16_t port, const std::string& path, const std::string& body) {
  return Exchange(port, RawRequest("POST", port, path, body));
}

Reply SendSlowly(uint16_t port, const std::string& raw, std::chrono::milliseconds* took) {
  asio::io_context context;
  beast::tcp_stream stream(context);
  asio::steady_timer pace(context);
  Reply reply;
  reply.result(0);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  size_t sent = 0;
  bool done = false;
  // Writes one byte, waits a second, and repeats until every byte is sent or the response has
  // arrived; a 10-byte raw the bridge never answers takes about 10 s.
  std::function<void()> sendNext = [&] {
    if (done || sent >= raw.size()) return;
    asio::async_write(stream, asio::buffer(raw.data() + sent, 1),
                      [&](error_code error, std::size_t) {
                        if (error) return;
                        ++sent;
                        pace.expires_after(std::chrono::seconds(1));
                        pace.async_wait([&](error_code error) {
                          if (!error) sendNext();
                        });
                      });
  };
  const auto began = std::chrono::steady_clock::now();
  stream.expires_after(kHang);
  stream.async_connect(Bridge(port), [&](error_code error) {
    if (error) return;
    sendNext();
    http::async_read(stream, buffer, parser, [&](error_code error, std::size_t) {
      done = true;
      if (!error) reply = parser.release();
      // Cancelling the pending timer makes its handler see an error, so no further byte is sent.
      pace.cancel();
    });
  });
  context.run();
  *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                began);
  return reply;
}

struct Events::State {
  asio::io_context context;
  websocket::stream<beast::tcp_stream> socket{context};
  beast::flat_buffer buffer;
};

Events::Events(uint16_t port) : state_(new State) {
  // The expiry bounds only connect and handshake; expires_never afterwards leaves each Next to its
  // own kHang bound.
  beast::get_lowest_layer(state_->socket).expires_after(kHang);
  error_code failure;
  beast::get_lowest_layer(state_->socket).connect(Bridge(port), failure);
  EXPECT_FALSE(failure) << failure.message();
  if (!failure)
    state_->socket.handshake("127.0.0.1:" + std::to_string(port), "/api/events", failure);
  EXPECT_FALSE(failure) << failure.message();
  beast::get_lowest_layer(state_->socket).expires_never();
}

Events::~Events() { delete state_; }

std::string Events::Next() {
  std::string message;
  // Cleared so the returned text holds this frame only.
  state_->buffer.clear();
  state_->socket.async_read(state_->buffer, [&](error_code error, std::size_t) {
    if (!error) message = beast::buffers_to_string(state_->buffer.data());
  });
  // restart is needed because the previous run left the context stopped.
  state_->context.restart();
  state_->context.run_for(kHang);
  // The read is still pending: cancelling it and running again lets its handler finish while
  // message, captured by reference, still exists.
  if (!state_->context.stopped()) {
    // No message in time: give the read up.
    beast::get_lowest_layer(state_->socket).cancel();
    state_->context.restart();
    state_->context.run_for(std::chrono::seconds(5));
  }
  return message;
}

}  // namespace xelbridgetest
