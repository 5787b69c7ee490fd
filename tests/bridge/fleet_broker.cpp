/*
 * Builds a private MQTT broker for fleet tests: a mosquitto process with TLS, passwords and an
 * ACL, all kept in a temporary folder of its own. The constructor makes the certificates, users
 * and config, then calls Start, which returns once mosquitto reports that it runs. ClientArguments
 * and LaneArguments turn the broker's port, CA and per-user passwords into command lines. Office
 * uses them to subscribe as the "office" user and parse each message line, and Publish uses them
 * to send one message and wait. Stop and Start can restart the same broker, and persistence in the
 * folder keeps its retained messages across the restart.
 */
#include "tests/bridge/fleet_broker.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "tests/bridge/http_client.h"
#include "tests/support/package_fixture.h"
#include "tests/tools/programs.h"

namespace xelfleettest {

namespace {

// A port free on the loopback now (the system's pick for a socket closed at
// once; mosquitto cannot be told to pick one and say it).
uint16_t FreePort() {
  // Binding port 0 on the loopback makes the system pick a free port, which getsockname reads
  // back. The socket is then closed so that mosquitto can bind that port.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// The file is replaced, not appended to.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The marker gives the shell's status, because ShellOutput returns only the output, with stderr
// merged in. A failure here is fatal only to Run itself.
void Run(const std::string& command) {
  const std::string out = xeltest::ShellOutput("(" + command + ") 2>&1; echo \"exit=$?\"");
  ASSERT_NE(out.find("exit=0"), std::string::npos) << command << "\n" << out;
}

}  // namespace

Broker::Broker(std::vector<std::string> users, const std::string& more) {
  // The counter gives each broker in the process a folder of its own.
  static std::atomic<int> count{0};
  folder_ = xeltest::TempPath("broker-" + std::to_string(++count));
  Run("mkdir -p '" + folder_ + "'");
  // A CA of the test's own, and the broker's certificate for localhost
  // signed by it (elliptic-curve keys: quick to make).
  Run("cd '" + folder_ +
      "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout ca.key -out ca.crt -subj /CN=xel-test-ca -days 2"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout server.key -out server.csr -subj /CN=localhost"
      " && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext"
      " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
      " -out server.crt -days 2 -extfile san.ext && chmod 0644 server.key");
  // "office" is always a user, because Office subscribes as it. Each user's password is "pw-"
  // followed by the name, so "lane1" gets "pw-lane1", stored both in mosquitto's file and in the
  // file named by PasswordFile.
  users.push_back("office");
  // The password file is created empty first, because mosquitto_passwd -b updates an existing
  // file.
  Write(folder_ + "/passwords", "");
  for (const std::string& user : users) {
    Run("mosquitto_passwd -b '" + folder_ + "/passwords' '" + user + "' 'pw-" + user + "'");
    Write(PasswordFile(user), "pw-" + user + "\n");
  }
  Write(folder_ + "/acl", kAcl);
  port_ = FreePort();
  // The config sets up a TLS listener on port_ with no anonymous clients. Persistence in folder_
  // lets retained messages outlive Stop and Start. Logging goes to stdout so that Start can read
  // it, and the more lines go last.
  Write(folder_ + "/mosquitto.conf",
        "per_listener_settings false\n"
        "allow_anonymous false\n"
        "password_file " +
            folder_ +
            "/passwords\n"
            "acl_file " +
            folder_ +
            "/acl\n"
            "persistence true\n"
            "persistence_location " +
            folder_ +
            "/\n"
            "log_dest stdout\n"
            "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
            "listener " +
            std::to_string(port_) +
            " 127.0.0.1\n"
            "cafile " +
            ca() +
            "\n"
            "certfile " +
            folder_ +
            "/server.crt\n"
            "keyfile " +
            folder_ + "/server.key\n" + more);
  Start();
}

Broker::~Broker() {
  // The broker is stopped before its folder is removed, because it writes persistence there.
  Stop();
  xeltest::ShellOutput("rm -rf '" + folder_ + "'");
}

void Broker::Start() {
  process_ = std::make_unique<xeltest::ChildProcess>(
      // Line-buffered, so that its log lines come as they are written.
      std::vector<std::string>{"/usr/bin/stdbuf", "-oL", "/usr/sbin/mosquitto", "-c",
                               folder_ + "/mosquitto.conf"});
  // mosquitto says it runs once it listens.
  for (;;) {
    // An empty line means nothing arrived within kHang or the output ended. In that case the test
    // fails, and process_ stays set so that Stop can still end it.
    const std::string line = process_->ReadLine(xelbridgetest::kHang);
    if (line.empty()) {
      ADD_FAILURE() << "mosquitto did not start: " << process_->out() << process_->err();
      return;
    }
    if (line.find(" running") != std::string::npos) return;
  }
}

void Broker::Stop(int signal) {
  // process_ is reset afterwards, so a second Stop does nothing.
  if (!process_) return;
  process_->Signal(signal);
  process_->Wait();
  process_.reset();
}

std::string Broker::PasswordFile(const std::string& user) const {
  return folder_ + "/password-" + user;
}

std::vector<std::string> Broker::ClientArguments(const std::string& user) const {
  // The host is localhost so that it matches the certificate's DNS name, and -V 5 selects MQTT
  // version 5.
  return {"-h", "localhost", "-p", std::to_string(port_), "--cafile", ca(),
          "-u", user,        "-P", "pw-" + user,          "-V",       "5"};
}

std::vector<std::string> Broker::LaneArguments(const std::string& id, const std::string& user,
                                               const std::string& passwordFile) const {
  // With no user given, the lane id is the user name: LaneArguments("lane7") logs in as lane7 with
  // the password file folder_/password-lane7. A given passwordFile replaces that file.
  const std::string name = user.empty() ? id : user;
  return {"--mqtt",
          url(),
          "--lane",
          id,
          "--mqtt-user",
          name,
          "--mqtt-password-file",
          passwordFile.empty() ? PasswordFile(name) : passwordFile,
          "--mqtt-ca",
          ca(),
          "--state-dir",
          folder_ + "/state"};
}

namespace {

std::vector<std::string> SubscriberArguments(const Broker& broker,
                                             const std::vector<std::string>& topics,
                                             const std::vector<std::string>& extra) {
  // The subscriber always logs in as "office".
  std::vector<std::string> args = {"/usr/bin/mosquitto_sub"};
  for (const std::string& a : broker.ClientArguments("office")) args.push_back(a);
  // Each topic gets its own -t option.
  for (const std::string& topic : topics) args.insert(args.end(), {"-t", topic});
  // One line per message: retained flag, topic, correlation data, payload.
  args.insert(args.end(), {"-q", "1", "-F", "%r\t%t\t%D\t%p"});
  // extra comes after the fixed options.
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace

Office::Office(const Broker& broker, const std::vector<std::string>& topics,
               const std::vector<std::string>& extra)
    : process_(SubscriberArguments(broker, topics, extra)) {}

// Only the first three tabs split the line, so the payload keeps any tabs of its own. For example,
// "1\tlanes/a\t\t{}" gives retained, topic "lanes/a", empty correlation data and payload "{}".
// Lines with fewer than three tabs are skipped.
Seen Office::WaitFor(const std::function<bool(const Seen&)>& done) {
  Seen last;
  const auto end = std::chrono::steady_clock::now() + xelbridgetest::kHang;
  while (std::chrono::steady_clock::now() < end) {
    const std::string line = process_.ReadLine(xelbridgetest::kHang);
    // An empty read ends the wait, since the output ended or ReadLine's own kHang passed. A
    // message with an empty payload still has its tabs.
    if (line.empty()) break;
    std::vector<std::string> parts;
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
      const size_t tab = line.find('\t', from);
      if (tab == std::string::npos) break;
      parts.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    if (parts.size() < 3) continue;
    last = {parts[0] == "1", parts[1], parts[2], line.substr(from)};
    if (done(last)) return last;
  }
  // After a failure, the last parsed message is still returned, so the caller's checks can run on
  // it.
  ADD_FAILURE() << "the message waited for did not come; the last: " << last.topic << " "
                << last.payload << "\n"
                << process_.err();
  return last;
}

void Publish(const Broker& broker, const std::string& topic, const std::string& payload,
             std::vector<std::string> extra, const std::string& user) {
  std::vector<std::string> args = {"/usr/bin/mosquitto_pub"};
  for (const std::string& a : broker.ClientArguments(user)) args.push_back(a);
  args.insert(args.end(), {"-q", "1", "-t", topic});
  // An empty retained message removes the one kept.
  if (payload.empty()) {
    // -n sends a zero-length payload.
    args.push_back("-n");
  } else {
    args.insert(args.end(), {"-m", payload});
  }
  args.insert(args.end(), extra.begin(), extra.end());
  xeltest::ChildProcess publisher(args);
  // Publish blocks until mosquitto_pub exits, so the message has been handed to the broker at QoS
  // 1 before the test goes on.
  EXPECT_EQ(publisher.Wait(xelbridgetest::kHang), 0) << publisher.err();
}

}  // namespace xelfleettest
