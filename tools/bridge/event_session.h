// One client of the events WebSocket (/api/events). It is sent the view at
// once and then each change, the latest view only: a view that has not gone
// out when a newer one comes is replaced, so that a slow client costs one
// message of memory however fast the display changes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "beast.h"
#include "server_state.h"

namespace xelbridge {

class EventSession : public Connection, public std::enable_shared_from_this<EventSession> {
 public:
  // A session on stream, whose upgrade request the HTTP session has read.
  EventSession(boost::beast::tcp_stream&& stream, std::shared_ptr<ServerState> state);
  ~EventSession() override;

  // Answers the upgrade request and starts the session.
  void Run(Request request);

  // Sends message, replacing one not yet sent.
  void Send(const std::string& message);

  void Close() override;
  // An events client holds no request: it is idle, the one silent longest
  // the oldest.
  bool Idle() const override { return true; }

 private:
  void OnAccept(boost::system::error_code error);
  void Write();
  void OnWrite(boost::system::error_code error, std::size_t);
  // Reads (and drops) what the client sends, to see it go and to answer its
  // pings and its closing.
  void Read();
  void OnRead(boost::system::error_code error, std::size_t);

  boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
  std::shared_ptr<ServerState> state_;
  std::optional<ServerState::Membership> membership_;
  boost::beast::flat_buffer incoming_;
  std::optional<std::string> pending_;
  std::string sending_;
  bool writing_ = false;
};

}  // namespace xelbridge
