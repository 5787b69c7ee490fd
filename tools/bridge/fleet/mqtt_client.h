// An MQTT 5 client on the bridge's io_context: libmosquitto does the protocol
// and hands out its socket and its read, write and housekeeping calls, which
// run here when Asio reports the socket ready. So the client has no thread of
// its own, and its handlers run on the io_context like every other handler.
// It connects, and after a refusal or a lost connection connects again with
// growing pauses, until Stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "beast.h"

namespace xelfleet {

namespace asio = boost::asio;

// A broker as --mqtt names it: mqtt://HOST[:PORT] (1883 by default) or
// mqtts://HOST[:PORT] (TLS, 8883 by default).
struct BrokerAddress {
  std::string host;
  uint16_t port = 1883;
  bool tls = false;
};

// url as a broker address; nothing when malformed.
std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url);

struct MqttSettings {
  BrokerAddress broker;
  std::string clientId;
  std::string user;      // empty: none
  std::string password;  // with user
  std::string caFile;    // the CA that signs the broker's certificate (TLS); empty: the system's
  // Seconds between the client's signs of life; the broker drops the client
  // after one and a half of them without one. 0 or 5 to 65535.
  int keepalive = 30;
  // How long the broker keeps the client's session (its subscriptions and
  // the messages for it) while it is away.
  uint32_t sessionExpiry = 24 * 3600;
  // The pauses between attempts: from the first, doubling up to the last.
  std::chrono::milliseconds firstPause{500};
  std::chrono::milliseconds longestPause{30000};
};

// A message the broker sent.
struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
  std::string responseTopic;       // MQTT 5: where an answer goes; empty: none
  std::string correlation;         // MQTT 5: what the answer carries back
  std::optional<uint32_t> expiry;  // MQTT 5: seconds left before it expires
};

// What the broker publishes for the client when it goes without a word: the
// delay lets a client that comes back quickly resume without it.
struct Will {
  std::string topic;
  std::string payload;
  uint32_t delaySeconds = 0;
};

// Extra MQTT 5 properties of a publication.
struct PublishExtras {
  std::string correlation;     // empty: none
  uint32_t expirySeconds = 0;  // 0: none
};

class MqttClient {
 public:
  struct Handlers {
    // Before each attempt: the will to leave for it.
    std::function<Will()> prepare;
    // The broker took the client: subscribe and publish now.
    std::function<void()> connected;
    // The broker refused the client (reason in the broker's words), or the
    // connection failed or ended (why); another attempt follows.
    std::function<void(const std::string& why)> refused;
    std::function<void(const std::string& why)> lost;
    std::function<void(const MqttMessage&)> message;
    // The broker answered a publication of QoS 1 (reason 0: taken; 128 and
    // above: refused, e.g. 135 not authorized).
    std::function<void(int id, int reason)> published;
    // The broker answered a subscription: the reason of each topic, in order.
    std::function<void(int id, const std::vector<int>& reasons)> subscribed;
  };

  // A client that does nothing until Start. Throws std::runtime_error when
  // libmosquitto cannot make one (settings it refuses, no memory).
  MqttClient(asio::io_context& context, MqttSettings settings, Handlers handlers);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Connects, and keeps connecting after every end, until Stop.
  void Start();
  // Disconnects cleanly (the broker drops the will) and stops.
  void Stop();

  bool connected() const;

  // Publishes while connected: the id of the publication (for published),
  // or -1 when not connected or the message is refused before sending.
  int Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
              const PublishExtras& extras = {});
  // Subscribes to topics at QoS 1; the id, or -1.
  int Subscribe(const std::vector<std::string>& topics);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace xelfleet
