// The bridge's HTTP and WebSocket server: asynchronous, on one io_context
// thread, so that no client holds up another, while the display thread does
// the slow work of the line.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "beast.h"
#include "display_control.h"
#include "requests.h"

namespace xelbridge {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct ServerOptions {
  // How long a client has for a whole request, header and body; a request
  // not finished by then is answered 408 and its connection closed. Also how
  // long an idle connection is kept.
  std::chrono::milliseconds requestTime{10000};
  // How often the display's view is read for the events WebSocket.
  std::chrono::milliseconds pollInterval{50};
};

class Server {
 public:
  // A server answering with policy and display (both must outlive it).
  Server(asio::io_context& context, const Policy& policy, DisplayControl& display,
         ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on endpoint (port 0: one the system picks). Returns
  // false, with *error saying why, when it cannot.
  bool Listen(const tcp::endpoint& endpoint, std::string* error);

  // The address listened on.
  tcp::endpoint endpoint() const;

  // Starts accepting clients and watching the display; the io_context's run
  // does the work. Stop closes the listener and every connection.
  void Start();
  void Stop();

  // What the server and its connections share (server.cpp).
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace xelbridge
