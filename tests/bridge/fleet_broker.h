// A real mosquitto for the fleet's tests: on a loopback port of its own,
// TLS from a CA made here with openssl, a password file and the fleet's ACL
// file (docs/fleet.md), and the office's mosquitto_sub and mosquitto_pub.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/tools/child_process.h"

namespace xelfleettest {

// The ACL every broker of the tests has, as docs/fleet.md gives it: head
// office reads and writes all of the fleet; a lane writes under its own
// prefix only, reads its commands and screens and every group's screens.
constexpr const char* kAcl =
    "# Head office reads and writes everything of the fleet.\n"
    "user office\n"
    "topic readwrite xel/v1/#\n"
    "\n"
    "# A shop's forwarding broker (see below) carries its lanes both ways.\n"
    "user shop-loja-centro\n"
    "topic write xel/v1/lane/#\n"
    "topic read xel/v1/lane/+/cmd/#\n"
    "topic read xel/v1/lane/+/screen\n"
    "topic read xel/v1/group/#\n"
    "\n"
    "# Every lane (user name = lane id) writes under its own prefix only, and reads\n"
    "# its commands, its own screen and the groups' screens.\n"
    "pattern write xel/v1/lane/%u/#\n"
    "pattern read xel/v1/lane/%u/cmd/#\n"
    "pattern read xel/v1/lane/%u/screen\n"
    "pattern read xel/v1/group/#\n";

class Broker {
 public:
  // A broker knowing office and users, each with the password "pw-NAME",
  // with more configuration at the end of its file (e.g. a connection to
  // another broker).
  explicit Broker(std::vector<std::string> users, const std::string& more = "");
  ~Broker();

  // Stops it with signal (SIGTERM saves its sessions) and starts it again
  // on the same port with what it saved.
  void Stop(int signal = SIGTERM);
  void Start();

  uint16_t port() const { return port_; }
  std::string url() const { return "mqtts://localhost:" + std::to_string(port_); }
  std::string ca() const { return folder_ + "/ca.crt"; }
  const std::string& folder() const { return folder_; }
  // A file holding user's password.
  std::string PasswordFile(const std::string& user) const;
  // The arguments of mosquitto_sub and mosquitto_pub for user.
  std::vector<std::string> ClientArguments(const std::string& user) const;
  // The options that make xel-bridge lane id of this broker, as user.
  // passwordFile: another than user's.
  std::vector<std::string> LaneArguments(const std::string& id, const std::string& user = "",
                                         const std::string& passwordFile = "") const;
  // The process id of mosquitto.
  xeltest::ChildProcess& process() { return *process_; }

 private:
  std::string folder_;
  uint16_t port_ = 0;
  std::unique_ptr<xeltest::ChildProcess> process_;
};

// One message as the office saw it.
struct Seen {
  bool retained = false;
  std::string topic;
  std::string correlation;
  std::string payload;
  nlohmann::json json() const { return nlohmann::json::parse(payload, nullptr, false); }
};

// mosquitto_sub as the office, on topics, for as long as it lives.
class Office {
 public:
  // extra: more arguments of mosquitto_sub (e.g. -c -i ID -x 600 for a
  // session the broker keeps).
  Office(const Broker& broker, const std::vector<std::string>& topics,
         const std::vector<std::string>& extra = {});
  // Ends mosquitto_sub (its session stays at the broker if it asked so).
  void End() { process_.Signal(SIGTERM), process_.Wait(); }
  // Reads messages until one satisfies done; returns it, or fails the test
  // (with the last seen) when none comes before the far bound.
  Seen WaitFor(const std::function<bool(const Seen&)>& done);

 private:
  xeltest::ChildProcess process_;
};

// mosquitto_pub as the office: payload to topic, with extra arguments (MQTT 5
// properties: -D publish response-topic ...). Waits for it to end.
void Publish(const Broker& broker, const std::string& topic, const std::string& payload,
             std::vector<std::string> extra = {}, const std::string& user = "office");

}  // namespace xelfleettest
