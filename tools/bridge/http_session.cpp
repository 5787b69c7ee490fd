/*
 * Serves one HTTP client: reads requests one after another on a tcp_stream, each within a deadline
 * timer of its own, and writes the answer from Handle, or hands the stream to an EventSession when
 * the request upgrades to the events path. Each asynchronous step captures shared_from_this, so
 * the session lives while any of its operations is pending. Read, OnRead, Write and OnWrite loop
 * while the answer keeps the connection alive. Otherwise Linger drains the client before Close.
 * Idle lets the shared server state see a connection waiting with nothing received.
 */
#include "http_session.h"

#include "event_session.h"
#include "fail.h"

namespace xelbridge {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;

// The largest request header taken (larger ones are answered 431).
constexpr unsigned kHeaderLimit = 16 * 1024;

// How long a client is given, after an answer that closes the connection, to
// take it before the connection is closed.
constexpr std::chrono::seconds kFarewellTime(2);

// The query is cut off before comparing: "/x?a=1" compares as "/x". With no '?', find gives npos
// and substr keeps the whole target.
bool IsEvents(const Request& request) {
  return websocket::is_upgrade(request) &&
         request.target().substr(0, request.target().find('?')) == kEventsPath;
}

}  // namespace

HttpSession::HttpSession(tcp::socket&& socket, std::shared_ptr<ServerState> state)
    : stream_(std::move(socket)), state_(std::move(state)), deadline_(stream_.get_executor()) {}

// Only a session that ran has joined. One whose stream went to an EventSession leaves here once
// its last handler lets go of it.
HttpSession::~HttpSession() {
  if (membership_) state_->Leave(*membership_);
}

// Join takes weak_from_this, so Run must be called once the session is already owned by a
// shared_ptr. A failing local_endpoint leaves a default endpoint.
void HttpSession::Run() {
  membership_ = state_->Join(weak_from_this());
  error_code ignored;
  reachedAt_ = HostOf(stream_.socket().local_endpoint(ignored));
  Read();
}

// Cancelling the deadline makes its pending wait complete, so it stops holding the session. Errors
// are ignored because the socket may already be shut or closed.
void HttpSession::Close() {
  deadline_.cancel();
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

// waiting_ is tested first, so parser_ is dereferenced only after Read has emplaced it.
bool HttpSession::Idle() const { return waiting_ && !parser_->got_some() && buffer_.size() == 0; }

void HttpSession::Read() {
  // A parser reads one message, so each request gets a fresh one.
  parser_.emplace();
  parser_->body_limit(kBodyLimit);
  parser_->header_limit(kHeaderLimit);
  // The stream's own timeout would close the connection, leaving no way to
  // say why; the deadline cancels the read instead, and the client is told.
  stream_.expires_never();
  timedOut_ = false;
  waiting_ = true;
  deadline_.expires_after(state_->options().requestTime);
  // The wait holds the session alive; OnRead cancels it, or it fires and cancels the read.
  deadline_.async_wait([self = shared_from_this()](error_code error) { self->OnDeadline(error); });
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](error_code error, std::size_t read) {
                     self->OnRead(error, read);
                   });
}

void HttpSession::OnDeadline(error_code error) {
  if (error) return Fail(error, "request deadline");
  timedOut_ = true;
  error_code ignored;
  // The cancelled read completes with an error, which OnRead tells apart from other failures by
  // timedOut_.
  stream_.socket().cancel(ignored);
}

void HttpSession::OnRead(error_code error, std::size_t) {
  // Cancelled first, so the deadline cannot fire while the answer is written.
  deadline_.cancel();
  waiting_ = false;
  if (error && timedOut_) {
    // An idle connection just ends; a request begun and not finished is
    // told so.
    if (!parser_->got_some() && buffer_.size() == 0) return Close();
    return Refuse(http::status::request_timeout, "the request did not arrive in time");
  }
  // These limit errors share the parser's error category, so they must be checked before the
  // catch-all 400 below.
  if (error == http::error::body_limit) {
    return Refuse(http::status::payload_too_large, "the body is over 64 KiB");
  }
  if (error == http::error::header_limit) {
    return Refuse(http::status::request_header_fields_too_large, "the header is too large");
  }
  // end_of_stream means the client closed between requests; it is let through to be closed quietly
  // rather than answered 400.
  if (error.category() == http::make_error_code(http::error::bad_target).category() &&
      error != http::error::end_of_stream) {
    return Refuse(http::status::bad_request, "malformed HTTP request");
  }
  if (error) {
    Fail(error, "read");
    return Close();
  }

  state_->Touch(*membership_);
  Request request = parser_->release();
  if (IsEvents(request)) {
    if (std::optional<Response> refused = Refusal(request, state_->policy(), reachedAt_)) {
      refused->keep_alive(false);
      return Write(std::move(*refused));
    }
    // The stream moves into the EventSession; this session issues no further operations and is
    // released.
    std::make_shared<EventSession>(std::move(stream_), state_)->Run(std::move(request));
    return;
  }
  Write(Handle(request, state_->policy(), state_->display(), reachedAt_));
}

void HttpSession::Refuse(http::status status, const char* reason) {
  Response response = ErrorResponse(status, reason);
  response.keep_alive(false);
  Write(std::move(response));
}

void HttpSession::Write(Response response) {
  // async_write reads the response until OnWrite, so it is kept in answer_ until then.
  answer_ = std::move(response);
  stream_.expires_after(state_->options().requestTime);
  http::async_write(stream_, *answer_,
                    [self = shared_from_this()](error_code error, std::size_t written) {
                      self->OnWrite(error, written);
                    });
}

void HttpSession::OnWrite(error_code error, std::size_t) {
  if (error) {
    Fail(error, "write");
    return Close();
  }
  // Read before reset, which destroys the answer.
  const bool keepAlive = answer_->keep_alive();
  answer_.reset();
  if (!keepAlive) return Linger();
  Read();
}

void HttpSession::Linger() {
  error_code ignored;
  // Shutting the send side ends the answer for the client. The stream expiry bounds the drain to
  // kFarewellTime, after which the pending read fails and OnDrain closes.
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kFarewellTime);
  Drain();
}

void HttpSession::Drain() {
  stream_.async_read_some(asio::buffer(scratch_),
                          [self = shared_from_this()](error_code error, std::size_t read) {
                            self->OnDrain(error, read);
                          });
}

void HttpSession::OnDrain(error_code error, std::size_t) {
  // Any error ends it: the client's own close or the expiry.
  if (error) return Close();
  Drain();
}

}  // namespace xelbridge
