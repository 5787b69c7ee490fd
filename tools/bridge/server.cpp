#include "server.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace xelbridge {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;

// The largest request header taken (larger ones are answered 431), and the
// largest message a WebSocket client may send (the bridge reads none).
constexpr unsigned kHeaderLimit = 16 * 1024;
constexpr std::size_t kMessageLimit = 4 * 1024;

// How long a refused client is given to take its answer before the
// connection is closed.
constexpr std::chrono::seconds kFarewellTime(2);

class EventSession;

}  // namespace

struct Server::State : std::enable_shared_from_this<Server::State> {
  State(asio::io_context& context, const Policy& policy, DisplayControl& display,
        ServerOptions options)
      : context(context),
        policy(policy),
        display(display),
        options(options),
        acceptor(context),
        timer(context),
        acceptPause(context) {}

  void Accept();
  void Watch();
  void Broadcast();

  asio::io_context& context;
  const Policy& policy;
  DisplayControl& display;
  const ServerOptions options;
  tcp::acceptor acceptor;
  asio::steady_timer timer;
  asio::steady_timer acceptPause;
  std::string acceptProblem;
  bool stopped = false;
  // The view last sent, and the WebSocket clients to send changes to.
  std::string view;
  std::vector<std::weak_ptr<EventSession>> events;
};

namespace {

// One events WebSocket client. It is sent the latest view only: a view that
// has not gone out when a newer one comes is replaced, so that a slow client
// costs one message of memory however fast the display changes.
class EventSession : public std::enable_shared_from_this<EventSession> {
 public:
  EventSession(beast::tcp_stream&& stream, std::shared_ptr<Server::State> state)
      : socket_(std::move(stream)), state_(std::move(state)) {}

  void Accept(Request request) {
    beast::get_lowest_layer(socket_).expires_never();
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "xel-bridge");
    }));
    socket_.read_message_max(kMessageLimit);
    socket_.async_accept(request, [self = shared_from_this()](error_code error) {
      if (error) return;
      self->state_->events.push_back(self);
      self->Send(self->state_->view);
      self->Read();
    });
  }

  void Send(const std::string& message) {
    pending_ = message;
    if (!writing_) WriteNext();
  }

  void Close() {
    error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }

 private:
  void WriteNext() {
    if (!pending_) return;
    writing_ = true;
    sending_ = std::move(*pending_);
    pending_.reset();
    socket_.text(true);
    socket_.async_write(asio::buffer(sending_),
                        [self = shared_from_this()](error_code error, std::size_t) {
                          self->writing_ = false;
                          if (!error) self->WriteNext();
                        });
  }

  // Reads (and drops) what the client sends, to see it go and to answer
  // its pings and closing.
  void Read() {
    socket_.async_read(incoming_, [self = shared_from_this()](error_code error, std::size_t) {
      if (error) return;
      self->incoming_.clear();
      self->Read();
    });
  }

  websocket::stream<beast::tcp_stream> socket_;
  std::shared_ptr<Server::State> state_;
  beast::flat_buffer incoming_;
  std::optional<std::string> pending_;
  std::string sending_;
  bool writing_ = false;
};

// One HTTP client: requests read one after another, each within the request
// time, answered by Handle; an upgrade to the events path becomes an
// EventSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<Server::State> state)
      : stream_(std::move(socket)), state_(std::move(state)), deadline_(stream_.get_executor()) {}

  void Read() {
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    parser_->header_limit(kHeaderLimit);
    // The stream's own timeout would close the connection, leaving no way to
    // say why; the deadline cancels the read instead, and the client is told.
    stream_.expires_never();
    timedOut_ = false;
    deadline_.expires_after(state_->options.requestTime);
    deadline_.async_wait([self = shared_from_this()](error_code error) {
      if (error) return;
      self->timedOut_ = true;
      error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code error, std::size_t) {
                       self->deadline_.cancel();
                       self->OnRead(error);
                     });
  }

 private:
  void OnRead(error_code error) {
    if (error == http::error::end_of_stream) return Close();
    if (error && timedOut_) {
      // An idle connection just ends; a request begun and not finished
      // is told so.
      if (!parser_->got_some() && buffer_.size() == 0) return Close();
      return Refuse(http::status::request_timeout, "the request did not arrive in time");
    }
    if (error == http::error::body_limit) {
      return Refuse(http::status::payload_too_large, "the body is over 64 KiB");
    }
    if (error == http::error::header_limit) {
      return Refuse(http::status::request_header_fields_too_large, "the header is too large");
    }
    if (error.category() == http::make_error_code(http::error::bad_target).category()) {
      return Refuse(http::status::bad_request, "malformed HTTP request");
    }
    if (error) return Close();

    Request request = parser_->release();
    if (websocket::is_upgrade(request) &&
        request.target().substr(0, request.target().find('?')) == kEventsPath) {
      if (std::optional<Response> refused = Refusal(request, state_->policy)) {
        refused->keep_alive(false);
        return Write(std::move(*refused));
      }
      std::make_shared<EventSession>(std::move(stream_), state_)->Accept(std::move(request));
      return;
    }
    Write(Handle(request, state_->policy, state_->display));
  }

  void Refuse(http::status status, const char* reason) {
    Response response = ErrorResponse(status, reason);
    response.keep_alive(false);
    stream_.expires_after(kFarewellTime);
    Write(std::move(response));
  }

  void Write(Response response) {
    auto answer = std::make_shared<Response>(std::move(response));
    stream_.expires_after(state_->options.requestTime);
    http::async_write(stream_, *answer,
                      [self = shared_from_this(), answer](error_code error, std::size_t) {
                        if (error) return self->Close();
                        if (!answer->keep_alive()) return self->Linger();
                        self->Read();
                      });
  }

  // Ends the connection after an answer that closes it, reading and dropping
  // what the client still sends for a moment: closing with unread data would
  // reset the connection and could lose the answer on its way.
  void Linger() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kFarewellTime);
    Drain();
  }

  void Drain() {
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](error_code error, std::size_t) {
                              if (error) return self->Close();
                              self->Drain();
                            });
  }

  void Close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Server::State> state_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  asio::steady_timer deadline_;
  bool timedOut_ = false;
  char scratch_[4096];
};

}  // namespace

void Server::State::Accept() {
  acceptor.async_accept([self = shared_from_this()](error_code error, tcp::socket socket) {
    if (self->stopped) return;
    if (!error) {
      std::make_shared<HttpSession>(std::move(socket), self)->Read();
      self->acceptProblem.clear();
      return self->Accept();
    }
    // Out of descriptors, say: this client is lost. Said once while it
    // lasts, and tried again after a pause rather than in a loop that would
    // take the whole processor.
    if (error.message() != self->acceptProblem) {
      self->acceptProblem = error.message();
      std::fprintf(stderr, "xel-bridge: cannot take a client: %s\n", error.message().c_str());
    }
    self->acceptPause.expires_after(std::chrono::milliseconds(100));
    self->acceptPause.async_wait([self](error_code) {
      if (!self->stopped) self->Accept();
    });
  });
}

void Server::State::Watch() {
  Broadcast();
  timer.expires_after(options.pollInterval);
  timer.async_wait([self = shared_from_this()](error_code error) {
    if (!error && !self->stopped) self->Watch();
  });
}

void Server::State::Broadcast() {
  std::string now = ViewJson(display.View());
  if (now == view) return;
  view = std::move(now);
  std::vector<std::weak_ptr<EventSession>> live;
  for (const auto& client : events) {
    if (auto session = client.lock()) {
      session->Send(view);
      live.push_back(client);
    }
  }
  events = std::move(live);
}

Server::Server(asio::io_context& context, const Policy& policy, DisplayControl& display,
               ServerOptions options)
    : state_(std::make_shared<State>(context, policy, display, options)) {}

Server::~Server() { Stop(); }

bool Server::Listen(const tcp::endpoint& endpoint, std::string* error) {
  error_code failure;
  state_->acceptor.open(endpoint.protocol(), failure);
  if (!failure) state_->acceptor.set_option(asio::socket_base::reuse_address(true), failure);
  if (!failure) state_->acceptor.bind(endpoint, failure);
  if (!failure) state_->acceptor.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    *error = failure.message();
    error_code ignored;
    state_->acceptor.close(ignored);
    return false;
  }
  return true;
}

tcp::endpoint Server::endpoint() const {
  error_code ignored;
  return state_->acceptor.local_endpoint(ignored);
}

void Server::Start() {
  state_->view = ViewJson(state_->display.View());
  state_->Accept();
  state_->Watch();
}

void Server::Stop() {
  State& state = *state_;
  if (state.stopped) return;
  state.stopped = true;
  error_code ignored;
  state.acceptor.close(ignored);
  state.timer.cancel();
  state.acceptPause.cancel();
  for (const auto& client : state.events) {
    if (auto session = client.lock()) session->Close();
  }
  state.events.clear();
}

}  // namespace xelbridge
