#include "event_session.h"

#include "fail.h"

namespace xelbridge {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;

// The largest message a client may send (the bridge reads none).
constexpr std::size_t kMessageLimit = 4 * 1024;

}  // namespace

EventSession::EventSession(beast::tcp_stream&& stream, std::shared_ptr<ServerState> state)
    : socket_(std::move(stream)), state_(std::move(state)) {}

EventSession::~EventSession() {
  if (membership_) state_->Leave(*membership_);
}

void EventSession::Run(Request request) {
  membership_ = state_->Join(weak_from_this());
  // The WebSocket's own timeouts replace the HTTP request's: a client silent
  // for half the idle time is pinged, and closed when it has still said
  // nothing (not even the pong) by the end of it, so that a client gone
  // without closing does not keep its descriptor.
  beast::get_lowest_layer(socket_).expires_never();
  websocket::stream_base::timeout timeouts =
      websocket::stream_base::timeout::suggested(beast::role_type::server);
  timeouts.idle_timeout = state_->options().eventsIdleTime;
  timeouts.keep_alive_pings = true;
  socket_.set_option(timeouts);
  // A pong (or any frame) from the client is activity: the connection is
  // then the newest, the last to be closed to make room. The stream calls
  // this only within an operation, which holds the session.
  socket_.control_callback([this](websocket::frame_type, beast::string_view) {
    if (membership_) state_->Touch(*membership_);
  });
  socket_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
  socket_.read_message_max(kMessageLimit);
  socket_.async_accept(request,
                       [self = shared_from_this()](error_code error) { self->OnAccept(error); });
}

void EventSession::OnAccept(error_code error) {
  if (error) return Fail(error, "events handshake");
  Send(state_->Subscribe(weak_from_this()));
  Read();
}

void EventSession::Send(const std::string& message) {
  pending_ = message;
  if (!writing_) Write();
}

void EventSession::Close() {
  error_code ignored;
  beast::get_lowest_layer(socket_).socket().close(ignored);
}

void EventSession::Write() {
  if (!pending_) return;
  writing_ = true;
  sending_ = std::move(*pending_);
  pending_.reset();
  socket_.text(true);
  socket_.async_write(asio::buffer(sending_),
                      [self = shared_from_this()](error_code error, std::size_t written) {
                        self->OnWrite(error, written);
                      });
}

void EventSession::OnWrite(error_code error, std::size_t) {
  writing_ = false;
  if (error) return Fail(error, "events write");
  Write();
}

void EventSession::Read() {
  socket_.async_read(incoming_, [self = shared_from_this()](error_code error, std::size_t read) {
    self->OnRead(error, read);
  });
}

void EventSession::OnRead(error_code error, std::size_t) {
  if (error) return Fail(error, "events read");
  state_->Touch(*membership_);
  incoming_.clear();
  Read();
}

}  // namespace xelbridge
