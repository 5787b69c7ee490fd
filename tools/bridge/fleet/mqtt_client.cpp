/*
 * Runs libmosquitto inside an Asio io_context instead of its own thread. Impl wraps the client's
 * socket in a stream_descriptor and calls mosquitto_loop_read or mosquitto_loop_write when it is
 * ready, and Housekeeping calls mosquitto_loop_misc each second. libmosquitto's callbacks reach
 * Impl through the user data pointer and forward to the Handlers. End tears a connection down and
 * schedules the next Attempt after a doubling pause with a random spread; generation makes waits
 * of an ended connection do nothing. Start must come before anything connects, and Stop
 * disconnects and cancels both timers.
 */
#include "mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace xelfleet {

std::optional<BrokerAddress> ParseBrokerUrl(const std::string& url) {
  BrokerAddress broker;
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    // mqtts defaults to port 8883; mqtt keeps BrokerAddress's own default.
    rest = url.substr(8), broker.tls = true, broker.port = 8883;
  } else {
    return std::nullopt;
  }
  // Only one trailing slash is dropped.
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string port;
  // A bracketed IPv6 literal; after the bracket only a colon and a port may follow.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return std::nullopt;
    broker.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      port = rest.substr(close + 2);
      if (port.empty()) return std::nullopt;
    }
  } else {
    // Split at the first colon, so an unbracketed ::1 leaves an empty host and is refused.
    const size_t colon = rest.find(':');
    broker.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
  }
  if (broker.host.empty() || broker.host.find_first_of("/@?#") != std::string::npos)
    return std::nullopt;
  if (!port.empty()) {
    unsigned long number = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + static_cast<unsigned long>(c - '0');
      // Checked at each digit, so a long string cannot overflow number.
      if (number > 65535) return std::nullopt;
    }
    if (number == 0) return std::nullopt;
    broker.port = static_cast<uint16_t>(number);
  }
  return broker;
}

struct MqttClient::Impl {
  Impl(asio::io_context& context, MqttSettings settings, Handlers handlers)
      : context(context),
        settings(std::move(settings)),
        handlers(std::move(handlers)),
        retry(context),
        housekeeping(context) {}

  asio::io_context& context;
  const MqttSettings settings;
  const Handlers handlers;
  mosquitto* client = nullptr;
  // The socket as Asio watches it; libmosquitto owns and closes it, so the
  // descriptor is always released, never closed.
  std::unique_ptr<asio::posix::stream_descriptor> socket;
  // At most one read and one write wait are pending at a time.
  bool reading = false;
  bool writing = false;
  // Counts connections, so that a wait of an ended one does nothing.
  uint64_t generation = 0;
  bool running = false;
  // isConnected is set once the broker accepts; attempting runs from the connect call until End.
  bool isConnected = false;
  bool attempting = false;
  // 0 means the next failure waits firstPause.
  std::chrono::milliseconds pause{0};
  asio::steady_timer retry;
  asio::steady_timer housekeeping;

  void Attempt();
  void Watch();
  void Housekeeping();
  void End(const std::string& why, bool refusal);
  void Forget();
};

namespace {

MqttClient::Impl& ImplOf(void* data) { return *static_cast<MqttClient::Impl*>(data); }

// MOSQ_ERR_ERRNO means the cause is in errno.
std::string Why(int rc) {
  return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc);
}

void OnConnect(mosquitto*, void* data, int reason, int, const mosquitto_property*) {
  MqttClient::Impl& impl = ImplOf(data);
  if (reason != 0) {
    // The broker closes the connection after its refusal; the read that
    // brought the refusal ends it here.
    impl.End(std::string("the broker refused the client: ") + mosquitto_reason_string(reason),
             true);
    return;
  }
  impl.isConnected = true;
  // A successful connection resets the backoff, so the next loss starts again at firstPause.
  impl.pause = std::chrono::milliseconds(0);
  if (impl.handlers.connected) impl.handlers.connected();
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message,
               const mosquitto_property* properties) {
  MqttClient::Impl& impl = ImplOf(data);
  MqttMessage got;
  got.topic = message->topic;
  // Copied by length, so a payload holding NUL bytes arrives whole.
  got.payload.assign(static_cast<const char*>(message->payload),
                     static_cast<size_t>(message->payloadlen));
  got.retained = message->retain;
  char* text = nullptr;
  // Each property is optional; the read functions hand over copies, freed here. expiry stays empty
  // when absent, so 0 and none differ.
  if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &text, false)) {
    got.responseTopic = text;
    std::free(text);
  }
  void* binary = nullptr;
  uint16_t length = 0;
  if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &binary, &length,
                                     false)) {
    got.correlation.assign(static_cast<const char*>(binary), length);
    std::free(binary);
  }
  uint32_t expiry = 0;
  if (mosquitto_property_read_int32(properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry,
                                    false)) {
    got.expiry = expiry;
  }
  if (impl.handlers.message) impl.handlers.message(got);
}

void OnPublish(mosquitto*, void* data, int id, int reason, const mosquitto_property*) {
  MqttClient::Impl& impl = ImplOf(data);
  if (impl.handlers.published) impl.handlers.published(id, reason);
}

void OnSubscribe(mosquitto*, void* data, int id, int count, const int* granted,
                 const mosquitto_property*) {
  MqttClient::Impl& impl = ImplOf(data);
  if (impl.handlers.subscribed)
    impl.handlers.subscribed(id, std::vector<int>(granted, granted + count));
}

}  // namespace

void MqttClient::Impl::Attempt() {
  if (!running) return;
  // prepare runs for each attempt, so the will carries the session number of this connection; the
  // will is retained at QoS 1.
  if (handlers.prepare) {
    const Will will = handlers.prepare();
    mosquitto_property* properties = nullptr;
    if (will.delaySeconds > 0)
      mosquitto_property_add_int32(&properties, MQTT_PROP_WILL_DELAY_INTERVAL, will.delaySeconds);
    const int rc =
        mosquitto_will_set_v5(client, will.topic.c_str(), static_cast<int>(will.payload.size()),
                              will.payload.data(), 1, true, properties);
    // A failed will_set leaves the properties with this code; the attempt still goes on.
    if (rc != MOSQ_ERR_SUCCESS) mosquitto_property_free_all(&properties);
  }
  attempting = true;
  // Asynchronous, so the io_context is not held up; a failure counts as a loss and schedules a
  // retry.
  const int rc = mosquitto_connect_bind_async(client, settings.broker.host.c_str(),
                                              settings.broker.port, settings.keepalive, nullptr);
  if (rc != MOSQ_ERR_SUCCESS) {
    End("cannot reach the broker: " + Why(rc), false);
    return;
  }
  Watch();
}

void MqttClient::Impl::Watch() {
  if (!attempting) return;
  const int fd = mosquitto_socket(client);
  // No socket means libmosquitto closed the connection.
  if (fd < 0) {
    End("the connection closed", false);
    return;
  }
  // Each connection has a new descriptor: the old wrapper is released before the new one is made.
  if (!socket || socket->native_handle() != fd) {
    Forget();
    socket = std::make_unique<asio::posix::stream_descriptor>(context, fd);
  }
  // A wait from an earlier connection finds generation moved on and returns; a read can run a
  // callback that calls End, hence the second check inside.
  const uint64_t now = generation;
  if (!reading) {
    reading = true;
    socket->async_wait(asio::posix::descriptor_base::wait_read,
                       [this, now](boost::system::error_code error) {
                         if (now != generation) return;
                         reading = false;
                         if (error) return;
                         const int rc = mosquitto_loop_read(client, 1);
                         if (now != generation) return;  // a handler ended it
                         if (rc != MOSQ_ERR_SUCCESS) {
                           End("the connection ended: " + Why(rc), false);
                           return;
                         }
                         Watch();
                       });
  }
  // The write wait is armed only while libmosquitto has bytes queued.
  if (!writing && mosquitto_want_write(client)) {
    writing = true;
    socket->async_wait(asio::posix::descriptor_base::wait_write,
                       [this, now](boost::system::error_code error) {
                         if (now != generation) return;
                         writing = false;
                         if (error) return;
                         const int rc = mosquitto_loop_write(client, 1);
                         if (now != generation) return;
                         if (rc != MOSQ_ERR_SUCCESS) {
                           End("the connection ended: " + Why(rc), false);
                           return;
                         }
                         Watch();
                       });
  }
}

void MqttClient::Impl::Housekeeping() {
  // libmosquitto sends its pings and notices a silent broker in
  // mosquitto_loop_misc, which wants calling about once a second.
  housekeeping.expires_after(std::chrono::seconds(1));
  housekeeping.async_wait([this](boost::system::error_code error) {
    if (error || !running) return;
    if (attempting) {
      const uint64_t now = generation;
      const int rc = mosquitto_loop_misc(client);
      if (now == generation) {
        if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(client) < 0) {
          End("the broker went silent", false);
        } else {
          // loop_misc may queue a ping, and Watch arms the write wait that sends it.
          Watch();
        }
      }
    }
    Housekeeping();
  });
}

void MqttClient::Impl::Forget() {
  if (!socket) return;
  boost::system::error_code ignored;
  socket->cancel(ignored);
  // release hands the descriptor back without closing it; cancelled waits return on their error.
  socket->release();
  socket.reset();
  reading = writing = false;
}

void MqttClient::Impl::End(const std::string& why, bool refusal) {
  // Runs once per attempt: a second End for the same connection returns here.
  if (!attempting) return;
  ++generation;
  attempting = false;
  isConnected = false;
  Forget();
  if (!running) return;
  const auto& tell = refusal ? handlers.refused : handlers.lost;
  if (tell) tell(why);
  // A handler may call Stop; then no retry is scheduled.
  if (!running) return;
  // With a firstPause of 1 s and a longestPause of 60 s, pauses go 1, 2, 4, 8, 16, 32, 60, 60 s.
  pause = pause.count() == 0 ? settings.firstPause : std::min(pause * 2, settings.longestPause);
  // A little spread, so that a fleet that lost its broker together does not
  // come back in one burst.
  const auto spread = std::chrono::milliseconds(std::rand() % (pause.count() / 4 + 1));
  // A pause of 4000 ms adds a spread of 0 to 1000 ms.
  retry.expires_after(pause + spread);
  retry.async_wait([this](boost::system::error_code error) {
    if (!error) Attempt();
  });
}

MqttClient::MqttClient(asio::io_context& context, MqttSettings settings, Handlers handlers)
    : impl_(std::make_unique<Impl>(context, std::move(settings), std::move(handlers))) {
  static std::once_flag initialised;
  // mosquitto_lib_init runs once per process, whatever the number of clients.
  std::call_once(initialised, [] { mosquitto_lib_init(); });
  Impl& impl = *impl_;
  // The session outlives a connection (clean start off): commands sent
  // while the client is away wait for it at the broker (unless they expire),
  // and a will's delay can let a client that comes back quickly resume
  // without its will going out.
  impl.client = mosquitto_new(impl.settings.clientId.c_str(), false, &impl);
  // &impl points into the heap, so the user data stays valid for the client's whole life.
  if (!impl.client) throw std::runtime_error("libmosquitto cannot make a client");
  mosquitto_int_option(impl.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_connect_v5_callback_set(impl.client, OnConnect);
  mosquitto_message_v5_callback_set(impl.client, OnMessage);
  mosquitto_publish_v5_callback_set(impl.client, OnPublish);
  mosquitto_subscribe_v5_callback_set(impl.client, OnSubscribe);
  const MqttSettings& s = impl.settings;
  int rc = MOSQ_ERR_SUCCESS;
  if (!s.user.empty())
    rc = mosquitto_username_pw_set(impl.client, s.user.c_str(), s.password.c_str());
  if (rc == MOSQ_ERR_SUCCESS && s.broker.tls) {
    if (s.caFile.empty()) {
      // Without a CA file, the system's certificates verify the broker.
      rc = mosquitto_int_option(impl.client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
      rc = mosquitto_tls_set(impl.client, s.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  // libmosquitto takes the CONNECT properties (here the session's expiry)
  // only in its blocking connect, and keeps them for every later connect.
  // The blocking connect is pointed at port 0 of the loopback, which refuses
  // at once, so that it only hands the properties over; the real connects
  // are the asynchronous ones, which never hold up the io_context.
  if (rc == MOSQ_ERR_SUCCESS) {
    mosquitto_property* properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, s.sessionExpiry);
    mosquitto_connect_bind_v5(impl.client, "127.0.0.1", 0, s.keepalive, nullptr, properties);
    mosquitto_property_free_all(&properties);
  }
  // On any failure the client is destroyed before throwing, since no destructor will run.
  if (rc != MOSQ_ERR_SUCCESS) {
    const std::string why = Why(rc);
    mosquitto_destroy(impl.client);
    throw std::runtime_error("the MQTT client cannot be set up: " + why);
  }
}

MqttClient::~MqttClient() {
  Stop();
  mosquitto_destroy(impl_->client);
}

void MqttClient::Start() {
  Impl& impl = *impl_;
  // Housekeeping starts before the first Attempt, so a silent first connection is noticed.
  if (impl.running) return;
  impl.running = true;
  impl.Housekeeping();
  impl.Attempt();
}

void MqttClient::Stop() {
  Impl& impl = *impl_;
  if (!impl.running) return;
  impl.running = false;
  if (impl.isConnected) mosquitto_disconnect(impl.client);
  impl.attempting = true;  // so that End runs once more, quietly
  impl.End("", false);
  // Cancelling the timers ends the Housekeeping loop and any scheduled Attempt.
  impl.retry.cancel();
  impl.housekeeping.cancel();
}

bool MqttClient::connected() const { return impl_->isConnected; }

int MqttClient::Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                        const PublishExtras& extras) {
  Impl& impl = *impl_;
  // -1 without a connection, which is what makes the lane's Send hold a publication in its outbox.
  if (!impl.isConnected) return -1;
  mosquitto_property* properties = nullptr;
  if (!extras.correlation.empty()) {
    mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                  extras.correlation.data(),
                                  static_cast<uint16_t>(extras.correlation.size()));
  }
  if (extras.expirySeconds > 0)
    mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                                 extras.expirySeconds);
  int id = 0;
  const int rc =
      mosquitto_publish_v5(impl.client, &id, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), qos, retain, properties);
  // The properties are freed here whatever the outcome of the publish.
  mosquitto_property_free_all(&properties);
  // Arms the write wait, so the packet goes out now rather than at the next housekeeping.
  impl.Watch();
  return rc == MOSQ_ERR_SUCCESS ? id : -1;
}

int MqttClient::Subscribe(const std::vector<std::string>& topics) {
  Impl& impl = *impl_;
  if (!impl.isConnected || topics.empty()) return -1;
  std::vector<char*> names;
  // The names point into topics, which outlive the call; the cast only fits libmosquitto's
  // signature.
  for (const std::string& topic : topics) names.push_back(const_cast<char*>(topic.c_str()));
  int id = 0;
  // Every topic is asked at QoS 1 with no subscription options.
  const int rc = mosquitto_subscribe_multiple(impl.client, &id, static_cast<int>(names.size()),
                                              names.data(), 1, 0, nullptr);
  impl.Watch();
  return rc == MOSQ_ERR_SUCCESS ? id : -1;
}

}  // namespace xelfleet
