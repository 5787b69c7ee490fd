// The server's listening socket: it takes each client and hands it to an
// HttpSession.
#pragma once

#include <memory>
#include <string>

#include "beast.h"
#include "server_state.h"

namespace xelbridge {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& context, std::shared_ptr<ServerState> state);

  // Opens, binds and listens on endpoint (port 0: one the system picks).
  // Returns false when it cannot, with *error naming the step that failed and
  // the system's reason ("bind: Address already in use"), and nothing left
  // open.
  bool Listen(const tcp::endpoint& endpoint, std::string* error);

  // The address listened on.
  tcp::endpoint endpoint() const;

  // Starts taking clients.
  void Run();
  // Stops taking them and closes the socket.
  void Close();

 private:
  void Accept();
  void OnAccept(boost::system::error_code error, tcp::socket socket);
  void OnPause(boost::system::error_code error);

  tcp::acceptor acceptor_;
  asio::steady_timer pause_;
  std::shared_ptr<ServerState> state_;
};

}  // namespace xelbridge
