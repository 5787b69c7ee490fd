// What the bridge's listener and every connection share, as the shared state
// of Boost.Beast's own server examples: who may use the bridge, the display,
// the server's options, the connections open (so that stopping closes them
// all), and the view sent to the events WebSocket clients.
#pragma once

#include <chrono>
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
};

// A client's connection, as the server keeps it.
class Connection {
 public:
  virtual ~Connection() = default;
  // Closes the connection at once; its pending operations end with
  // operation_aborted.
  virtual void Close() = 0;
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
  // returned (from its destructor), so that Stop closes it.
  using Membership = std::list<std::weak_ptr<Connection>>::iterator;
  Membership Join(std::weak_ptr<Connection> connection);
  void Leave(Membership membership);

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
  std::list<std::weak_ptr<Connection>> connections_;
  // The view last sent, and the events clients to send changes to.
  std::string view_;
  std::vector<std::weak_ptr<EventSession>> events_;
};

}  // namespace xelbridge
