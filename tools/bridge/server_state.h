// What the bridge's listener and every connection share, as the shared state
// of Boost.Beast's own server examples: who may use the bridge, the display,
// the server's options, the connections open (so that stopping closes them
// all), and the view sent to the events WebSocket clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "beast.h"
#include "display_control.h"
#include "requests.h"

namespace xelbridge {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct ServerOptions {
  // How long a client has for a whole request, header and body; a request
  // not finished by then is answered 408 and its connection closed. Also how
  // long an idle connection is kept.
  std::chrono::milliseconds requestTime{10000};
  // How often the display's view is read for the events WebSocket.
  std::chrono::milliseconds pollInterval{50};
  // How long an events WebSocket client may stay silent: it is pinged after
  // half of it, and closed when it has not answered by the end.
  std::chrono::milliseconds eventsIdleTime{60000};
  // The most connections kept open (0: no cap). A client that comes when
  // the cap is reached has the oldest idle connection closed to make room
  // (see ConnectionCapFor).
  std::size_t connectionCap = 0;
};

// The connection cap for a process allowed descriptorLimit open descriptors
// (0: no limit known): the limit less a reserve for what the bridge opens
// besides its clients (the display's port, the display library's watch, the
// listener, the log, a client taken at the cap before an older one is
// closed), so that the listener can always take a new client.
std::size_t ConnectionCapFor(uint64_t descriptorLimit);

// A client's connection, as the server keeps it.
class Connection {
 public:
  virtual ~Connection() = default;
  // Closes the connection at once; its pending operations end with
  // operation_aborted.
  virtual void Close() = 0;
  // Whether closing it would lose no request: an HTTP connection waiting for
  // its next request with nothing of it received, or an events client.
  virtual bool Idle() const = 0;
};

class EventSession;

// Used on the io_context's thread only.
class ServerState : public std::enable_shared_from_this<ServerState> {
 public:
  // policy and display must outlive the state.
  ServerState(asio::io_context& context, const Policy& policy, DisplayControl& display,
              ServerOptions options);

  const Policy& policy() const { return policy_; }
  DisplayControl& display() const { return display_; }
  const ServerOptions& options() const { return options_; }
  bool stopped() const { return stopped_; }

  // Keeps connection among those open until Leave is called with what Join
  // returned (from its destructor), so that Stop closes it. The connections
  // are kept in the order of their last activity, the oldest first; Touch
  // tells that connection has just been active (a request, a message or a
  // pong came).
  struct Member {
    std::weak_ptr<Connection> connection;
    bool closed = false;  // closed to make room; leaving later
  };
  using Membership = std::list<Member>::iterator;
  Membership Join(std::weak_ptr<Connection> connection);
  void Leave(Membership membership);
  void Touch(Membership membership);

  // Called when a client has just been taken, before it joins: when the
  // connections open are at the cap, closes the oldest idle one. Returns
  // false when none was idle (the new client is then to be closed).
  bool MakeRoom();
  // Closes the oldest idle connection at once, freeing its descriptor.
  // Returns false when none is idle.
  bool CloseOldestIdle();

  // Sends session the view whenever it changes, from now on. Returns the
  // view now, for the session to send first.
  const std::string& Subscribe(std::weak_ptr<EventSession> session);

  // Starts reading the display's view for the events clients.
  void Start();
  // Stops reading it and closes every connection open.
  void Stop();

 private:
  void Watch();
  void OnWatch(boost::system::error_code error);
  void Broadcast();

  const Policy& policy_;
  DisplayControl& display_;
  const ServerOptions options_;
  asio::steady_timer timer_;
  bool stopped_ = false;
  std::list<Member> connections_;
  std::size_t open_ = 0;  // the connections not closed to make room
  // The view last sent, and the events clients to send changes to.
  std::string view_;
  std::vector<std::weak_ptr<EventSession>> events_;
};

}  // namespace xelbridge
