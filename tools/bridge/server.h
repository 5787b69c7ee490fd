// The bridge's HTTP and WebSocket server: asynchronous, on one io_context
// thread, so that no client holds up another, while the display thread does
// the slow work of the line. Made as Boost.Beast's own server examples are:
// a listener (listener.h), one session per HTTP client (http_session.h) and
// per events WebSocket client (event_session.h), and the state they share
// (server_state.h); the answers come from a pure function (requests.h).
#pragma once

#include <memory>
#include <string>

#include "beast.h"
#include "display_control.h"
#include "requests.h"
#include "server_state.h"

namespace xelbridge {

class Listener;

class Server {
 public:
  // A server answering with policy and display (both must outlive it).
  Server(asio::io_context& context, const Policy& policy, DisplayControl& display,
         ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on endpoint (port 0: one the system picks). Returns
  // false, with *error naming the step that failed and why, when it cannot.
  bool Listen(const tcp::endpoint& endpoint, std::string* error);

  // The address listened on.
  tcp::endpoint endpoint() const;

  // Starts taking clients and watching the display; the io_context's run
  // does the work. Stop closes the listener and every connection, HTTP and
  // WebSocket alike, so that the io_context's run then returns by itself.
  void Start();
  void Stop();

 private:
  std::shared_ptr<ServerState> state_;
  std::shared_ptr<Listener> listener_;
};

}  // namespace xelbridge
