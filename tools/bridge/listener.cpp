#include "listener.h"

#include "fail.h"
#include "http_session.h"

namespace xelbridge {

namespace {

using error_code = boost::system::error_code;

// How long the listener waits before taking clients again after it could not
// take one (out of descriptors, say), rather than trying again in a loop that
// would take the whole processor.
constexpr std::chrono::milliseconds kAcceptPause(100);

}  // namespace

Listener::Listener(asio::io_context& context, std::shared_ptr<ServerState> state)
    : acceptor_(context), pause_(context), state_(std::move(state)) {}

bool Listener::Listen(const tcp::endpoint& endpoint, std::string* error) {
  error_code failure;
  const char* step = "open";
  acceptor_.open(endpoint.protocol(), failure);
  if (!failure) {
    // A bridge started again at once finds its port free, although the
    // connections of the one before linger in TIME_WAIT.
    step = "set SO_REUSEADDR";
    acceptor_.set_option(asio::socket_base::reuse_address(true), failure);
  }
  if (!failure) {
    step = "bind";
    acceptor_.bind(endpoint, failure);
  }
  if (!failure) {
    step = "listen";
    acceptor_.listen(asio::socket_base::max_listen_connections, failure);
  }
  if (!failure) return true;
  *error = std::string(step) + ": " + failure.message();
  error_code ignored;
  acceptor_.close(ignored);
  return false;
}

tcp::endpoint Listener::endpoint() const {
  error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void Listener::Run() { Accept(); }

void Listener::Close() {
  error_code ignored;
  acceptor_.close(ignored);
  pause_.cancel();
}

void Listener::Accept() {
  acceptor_.async_accept([self = shared_from_this()](error_code error, tcp::socket socket) {
    self->OnAccept(error, std::move(socket));
  });
}

void Listener::OnAccept(error_code error, tcp::socket socket) {
  if (state_->stopped()) return;
  if (error == boost::system::errc::too_many_files_open ||
      error == boost::system::errc::too_many_files_open_in_system) {
    // The client waits in the queue: closing the oldest idle connection
    // frees a descriptor for it. Each try closes one, so this does not spin.
    if (state_->CloseOldestIdle()) return Accept();
  }
  if (error) {
    // This client is lost; the next ones are taken after a pause.
    Fail(error, "accept");
    pause_.expires_after(kAcceptPause);
    pause_.async_wait([self = shared_from_this()](error_code error) { self->OnPause(error); });
    return;
  }
  if (state_->MakeRoom()) {
    std::make_shared<HttpSession>(std::move(socket), state_)->Run();
  } else {
    // At the cap with every connection busy with a request: this one waits
    // for none of them.
    error_code ignored;
    socket.close(ignored);
  }
  Accept();
}

void Listener::OnPause(error_code error) {
  if (error) return Fail(error, "accept pause");
  if (!state_->stopped()) Accept();
}

}  // namespace xelbridge
