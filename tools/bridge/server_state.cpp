#include "server_state.h"

#include "event_session.h"
#include "fail.h"

namespace xelbridge {

ServerState::ServerState(asio::io_context& context, const Policy& policy, DisplayControl& display,
                         ServerOptions options)
    : policy_(policy), display_(display), options_(options), timer_(context) {}

ServerState::Membership ServerState::Join(std::weak_ptr<Connection> connection) {
  return connections_.insert(connections_.end(), std::move(connection));
}

void ServerState::Leave(Membership membership) { connections_.erase(membership); }

const std::string& ServerState::Subscribe(std::weak_ptr<EventSession> session) {
  events_.push_back(std::move(session));
  return view_;
}

void ServerState::Start() {
  view_ = ViewJson(display_.View());
  Watch();
}

void ServerState::Stop() {
  if (stopped_) return;
  stopped_ = true;
  timer_.cancel();
  events_.clear();
  // Closing ends each connection's pending operations; the connections then
  // end and leave the list by themselves, later, on this thread.
  for (const std::weak_ptr<Connection>& connection : connections_) {
    if (std::shared_ptr<Connection> open = connection.lock()) open->Close();
  }
}

void ServerState::Watch() {
  timer_.expires_after(options_.pollInterval);
  timer_.async_wait(
      [self = shared_from_this()](boost::system::error_code error) { self->OnWatch(error); });
}

void ServerState::OnWatch(boost::system::error_code error) {
  if (error) return Fail(error, "watch");
  if (stopped_) return;
  Broadcast();
  Watch();
}

void ServerState::Broadcast() {
  std::string now = ViewJson(display_.View());
  if (now == view_) return;
  view_ = std::move(now);
  std::vector<std::weak_ptr<EventSession>> live;
  for (const std::weak_ptr<EventSession>& client : events_) {
    if (std::shared_ptr<EventSession> session = client.lock()) {
      session->Send(view_);
      live.push_back(client);
    }
  }
  events_ = std::move(live);
}

}  // namespace xelbridge
