// One HTTP client: requests read one after another, each within the request
// time, and answered by Handle (requests.h); an upgrade to the events path
// hands the connection to an EventSession.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "beast.h"
#include "server_state.h"

namespace xelbridge {

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, std::shared_ptr<ServerState> state);
  ~HttpSession() override;

  // Starts reading the first request.
  void Run();

  void Close() override;
  bool Idle() const override;

 private:
  void Read();
  void OnDeadline(boost::system::error_code error);
  void OnRead(boost::system::error_code error, std::size_t);
  // Answers status with reason and closes the connection.
  void Refuse(http::status status, const char* reason);
  void Write(Response response);
  void OnWrite(boost::system::error_code error, std::size_t);
  // Ends the connection after an answer that closes it, reading and dropping
  // what the client still sends for a moment: closing with unread data would
  // reset the connection and could lose the answer on its way.
  void Linger();
  void Drain();
  void OnDrain(boost::system::error_code error, std::size_t);

  boost::beast::tcp_stream stream_;
  std::shared_ptr<ServerState> state_;
  std::optional<ServerState::Membership> membership_;
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  asio::steady_timer deadline_;
  bool timedOut_ = false;
  bool waiting_ = false;  // for a request, none of it received yet
  // The address the client reached, as a Host naming it (requests.h).
  std::string reachedAt_;
  // The answer being written.
  std::optional<Response> answer_;
  char scratch_[4096];
};

}  // namespace xelbridge
