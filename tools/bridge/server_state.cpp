/*
 * Keeps every connection in a list ordered by last activity, oldest first. open_ counts those not
 * already closed to make room, so a connection cap can be kept by closing the oldest idle one. A
 * steady timer reads the display's view every pollInterval and sends any changed JSON to the
 * events sessions still alive, dropping dead ones. Join and Leave bracket each connection's life.
 * Stop cancels the timer and closes whatever is open.
 */
#include "server_state.h"

#include <algorithm>

#include "event_session.h"
#include "fail.h"

namespace xelbridge {

ServerState::ServerState(asio::io_context& context, const Policy& policy, DisplayControl& display,
                         ServerOptions options)
    : policy_(policy), display_(display), options_(options), timer_(context) {}

// For a limit of 1024: the reserve is max(32, 128) = 128, giving a cap of 896. For 100: the
// reserve is 32, giving 68. For 20: 20 is not above 33, so the cap is 1. A limit of 0 gives 0,
// which means no cap.
std::size_t ConnectionCapFor(uint64_t descriptorLimit) {
  if (descriptorLimit == 0) return 0;
  const uint64_t reserve = std::max<uint64_t>(32, descriptorLimit / 8);
  return descriptorLimit > reserve + 1 ? static_cast<std::size_t>(descriptorLimit - reserve) : 1;
}

ServerState::Membership ServerState::Join(std::weak_ptr<Connection> connection) {
  ++open_;
  // A std::list iterator stays valid through other inserts, erases and splices, so the returned
  // Membership can be kept until Leave.
  return connections_.insert(connections_.end(), Member{std::move(connection)});
}

void ServerState::Leave(Membership membership) {
  // A member closed by CloseOldestIdle was already subtracted from open_, so it is not subtracted
  // again.
  if (!membership->closed) --open_;
  connections_.erase(membership);
}

void ServerState::Touch(Membership membership) {
  // splice moves the node to the back, the most recent end, without invalidating its iterator.
  connections_.splice(connections_.end(), connections_, membership);
}

bool ServerState::MakeRoom() {
  if (options_.connectionCap == 0 || open_ < options_.connectionCap) return true;
  return CloseOldestIdle();
}

bool ServerState::CloseOldestIdle() {
  // The front is the least recently active, so the first open, idle, still-living connection is
  // the one closed.
  for (Member& member : connections_) {
    if (member.closed) continue;
    const std::shared_ptr<Connection> open = member.connection.lock();
    if (!open || !open->Idle()) continue;
    // It is marked and counted out before Close, because it only leaves the list later; the new
    // client can take its slot at once.
    member.closed = true;
    --open_;
    open->Close();
    return true;
  }
  return false;
}

const std::string& ServerState::Subscribe(std::weak_ptr<EventSession> session) {
  events_.push_back(std::move(session));
  // Returns view_ itself, which the next Broadcast that sees a change replaces.
  return view_;
}

void ServerState::Start() {
  // Seeding view_ before the first tick means Broadcast sends only on a change after subscribers
  // got this view.
  view_ = ViewJson(display_.View());
  Watch();
}

void ServerState::Stop() {
  // A second Stop, for example from Server's destructor after an explicit Stop, does nothing.
  if (stopped_) return;
  stopped_ = true;
  timer_.cancel();
  // Clearing events_ means no session is sent anything more.
  events_.clear();
  // Closing ends each connection's pending operations; the connections then
  // end and leave the list by themselves, later, on this thread.
  for (const Member& member : connections_) {
    if (std::shared_ptr<Connection> open = member.connection.lock()) open->Close();
  }
}

void ServerState::Watch() {
  timer_.expires_after(options_.pollInterval);
  timer_.async_wait(
      [self = shared_from_this()](boost::system::error_code error) { self->OnWatch(error); });
}

void ServerState::OnWatch(boost::system::error_code error) {
  // Any error ends the watch without arming the timer again. The cancel in Stop arrives this way,
  // as operation_aborted.
  if (error) return Fail(error, "watch");
  if (stopped_) return;
  Broadcast();
  Watch();
}

void ServerState::Broadcast() {
  std::string now = ViewJson(display_.View());
  // An unchanged view sends nothing, so a steady display costs one read every pollInterval and no
  // traffic.
  if (now == view_) return;
  view_ = std::move(now);
  // The list is rebuilt with only the sessions still alive, so closed sessions drop out at the
  // first change after they end.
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
