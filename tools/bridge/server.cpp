/*
 * Joins a ServerState, shared by every connection, to a Listener that takes clients. Both are held
 * by shared pointers, since pending asynchronous work such as the watch timer's wait keeps the
 * state alive. Start seeds the state's view and timer before the listener runs. Stop closes the
 * listener before the state closes its connections, so no client joins during shutdown.
 */
#include "server.h"

#include "listener.h"

namespace xelbridge {

Server::Server(asio::io_context& context, const Policy& policy, DisplayControl& display,
               ServerOptions options)
    : state_(std::make_shared<ServerState>(context, policy, display, options)),
      listener_(std::make_shared<Listener>(context, state_)) {}

// Stopping on destruction means a Server going out of scope leaves no listener or connection open.
Server::~Server() { Stop(); }

bool Server::Listen(const tcp::endpoint& endpoint, std::string* error) {
  return listener_->Listen(endpoint, error);
}

tcp::endpoint Server::endpoint() const { return listener_->endpoint(); }

void Server::Start() {
  state_->Start();
  listener_->Run();
}

void Server::Stop() {
  listener_->Close();
  state_->Stop();
}

}  // namespace xelbridge
