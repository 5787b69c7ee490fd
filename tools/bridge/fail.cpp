#include "fail.h"

#include <cstdio>
#include <string>

#include "beast.h"

namespace xelbridge {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Whether error only says that the client went: it closed its side, reset
// the connection, stopped answering, or closed its WebSocket.
bool ClientWent(const boost::system::error_code& error) {
  return error == asio::error::eof || error == asio::error::connection_reset ||
         error == asio::error::broken_pipe || error == asio::error::connection_aborted ||
         error == beast::http::error::end_of_stream || error == beast::error::timeout ||
         error == beast::websocket::error::closed;
}

}  // namespace

void Fail(const boost::system::error_code& error, const char* what) {
  if (error == asio::error::operation_aborted || ClientWent(error)) return;
  // Only the io_context's thread calls this.
  static std::string last;
  std::string line = std::string(what) + ": " + error.message();
  if (line == last) return;
  std::fprintf(stderr, "xel-bridge: %s\n", line.c_str());
  last = std::move(line);
}

}  // namespace xelbridge
