// The fleet at scale, on a real mosquitto (TLS and passwords, as the fleet
// runs): a group screen published by head office, timed to its bytes on
// every lane's line.
//  - BM_GroupScreenToEveryLine/20: twenty real xel-bridge processes, each on
//    a pseudo-terminal line, --idle-after 0 so that a group screen shows as
//    soon as it comes. Counters: from the publish to the screen's bytes on a
//    line, p50 and p99 over every lane and round, in ms (goal: p99 under
//    100 ms beyond the line's own time; a pseudo-terminal has none); a
//    lane's and the broker's resident memory (KiB); a lane's CPU while idle
//    (% of one core, over 5 s).
//  - BM_SimulatedLanes/200: two hundred lanes in this one process (one
//    io_context, one MQTT connection each, displays that record when they
//    are asked to show): the same time to every display, and this process's
//    memory per lane (KiB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_line.h"
#include "tools/bridge/fleet/lane.h"
#include "tools/bridge/fleet/mqtt_client.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Prints the reason with the benchmark's name in front and ends the whole process at once with
// status 1.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_fleet: %s\n", what.c_str());
  std::exit(1);
}

// The command runs in a subshell so that the output of a whole && chain goes to /dev/null. Any
// non-zero status ends the benchmark, naming the command.
void Shell(const std::string& command) {
  if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0) Fail("failed: " + command);
}

// The argument pointers point into the caller's strings; execv's signature needs the const_cast.
// Only stdin and stdout go to /dev/null, so a child's stderr still reaches the terminal. If the
// exec fails, the child exits with 127 and the parent still gets a pid.
pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// SIGTERM, then waitpid reaps the child, so the pid is not left as a zombie.
void End(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Reads the number after "VmRSS:"; atol skips the spaces and stops at " kB". It returns 0 when
// there is no such line, for example once the process has gone.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Clock ticks of CPU a process has used (user and system).
long CpuTicks(pid_t pid) {
  // The command name in /proc/PID/stat may hold spaces and parentheses. Parsing therefore starts
  // two characters after the last ')', at the state field, which is field 3. That is why i starts
  // at 3. With "1234 (xel bridge) S 1 …" the text begins at "S"; fields 14 and 15 are utime and
  // stime.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::atol(field.c_str());
    if (i == 15) system = std::atol(field.c_str());
  }
  return user + system;
}

// The index is floor(p·n), capped at n−1. With 400 values and p = 0.99 it takes index 396; with 20
// values and p = 0.5 it takes index 10. No values gives 0.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// A mosquitto with TLS from a CA made here and one password for everyone.
class Broker {
 public:
  Broker() {
    // mkdtemp fills in the XXXXXX and creates the directory, which the destructor removes.
    char name[] = "/tmp/xel-bench-fleet-XXXXXX";
    if (!mkdtemp(name)) Fail("mkdtemp");
    dir_ = name;
    // Builds a CA and a server certificate signed by it, both valid for a day. The server
    // certificate's subjectAltName is localhost, the host that url() names. It also writes the
    // password file and bench.pw, which the bridges read through --mqtt-password-file. chmod makes
    // the directory and files readable by every user.
    Shell("cd " + dir_ +
          " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
          " -keyout ca.key -out ca.crt -subj /CN=bench-ca -days 1"
          " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
          " -keyout server.key -out server.csr -subj /CN=localhost"
          " && printf 'subjectAltName=DNS:localhost\\n' > san.ext"
          " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
          " -out server.crt -days 1 -extfile san.ext"
          " && touch passwd && mosquitto_passwd -b passwd bench bench-pw"
          " && echo bench-pw > bench.pw && chmod 0755 . && chmod 0644 *");
    // The port is derived from the pid, within 20000–39999: pid 51234 gives 31234. Nothing checks
    // that it is free.
    port_ = static_cast<uint16_t>(20000 + getpid() % 20000);
    // With per_listener_settings false the password file holds for every listener. Anonymous
    // clients are refused, and the broker listens on loopback only.
    std::ofstream(dir_ + "/mosquitto.conf")
        << "per_listener_settings false\nallow_anonymous false\nlog_dest none\npassword_file "
        << dir_ << "/passwd\nmax_keepalive 65535\nlistener " << port_ << " 127.0.0.1\ncafile "
        << dir_ << "/ca.crt\ncertfile " << dir_ << "/server.crt\nkeyfile " << dir_
        << "/server.key\n";
    // Nothing waits here for the broker to accept connections. The Office's 120 s wait for the
    // lanes is what bounds start-up.
    pid_ = Spawn({"/usr/sbin/mosquitto", "-c", dir_ + "/mosquitto.conf"});
  }
  ~Broker() {
    End(pid_);
    Shell("rm -rf " + dir_);
  }
  std::string url() const { return "mqtts://localhost:" + std::to_string(port_); }
  const std::string& dir() const { return dir_; }
  pid_t pid() const { return pid_; }
  xelfleet::MqttSettings Settings(const std::string& id) const {
    xelfleet::MqttSettings settings;
    settings.broker = *xelfleet::ParseBrokerUrl(url());
    settings.clientId = id;
    settings.user = "bench";
    settings.password = "bench-pw";
    settings.caFile = dir_ + "/ca.crt";
    settings.sessionExpiry = 0;
    settings.firstPause = std::chrono::milliseconds(100);
    return settings;
  }

 private:
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// Head office: counts the lanes online and publishes group screens, on a
// thread of its own.
class Office {
 public:
  // client_ is built and started before thread_ runs the context, so the handlers see it set. The
  // work guard keeps run() from returning while nothing is pending.
  explicit Office(const Broker& broker) : work_(asio::make_work_guard(context_)) {
    xelfleet::MqttClient::Handlers handlers;
    // The + wildcard subscribes to every lane's conn topic.
    handlers.connected = [this] { client_->Subscribe({"xel/v1/lane/+/conn"}); };
    handlers.message = [this](const xelfleet::MqttMessage& message) {
      // Each message naming "online":true adds one, so a lane that reports twice is counted twice.
      if (message.payload.find("\"online\":true") != std::string::npos) ++online_;
    };
    client_ = std::make_unique<xelfleet::MqttClient>(context_, broker.Settings("bench-office"),
                                                     std::move(handlers));
    client_->Start();
    thread_ = std::thread([this] { context_.run(); });
  }
  ~Office() {
    // client_ is stopped on the context's own thread. Resetting the guard then lets run() return
    // once the remaining work ends, so join can finish.
    asio::post(context_, [this] {
      client_->Stop();
      work_.reset();
    });
    thread_.join();
  }
  // Polls every 20 ms and ends the benchmark after 120 s.
  void WaitOnline(int lanes) {
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (online_ < lanes) {
      if (Clock::now() > end) Fail("the lanes did not all come online");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void PublishScreen(const std::string& text) {
    // The text is captured by value because the post runs later on the Office's thread. It goes
    // into the JSON as it stands, so it must hold no quote or backslash. The screen is published
    // with QoS 1 and retained.
    asio::post(context_, [this, text] {
      client_->Publish("xel/v1/group/bench/screen", R"({"rows":[")" + text + R"("]})", 1, true);
    });
  }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::unique_ptr<xelfleet::MqttClient> client_;
  std::atomic<int> online_{0};
  std::thread thread_;
};

// The Office starts before any lane is spawned so that it can count them. The lanes are ended
// explicitly at the end. The Office, the lines and the broker then go in reverse order of
// construction.
void BM_GroupScreenToEveryLine(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Broker broker;
  std::vector<std::unique_ptr<xelbench::PtyLine>> lines;
  std::vector<pid_t> lanes;
  Office office(broker);
  for (int i = 0; i < count; ++i) {
    lines.push_back(std::make_unique<xelbench::PtyLine>(true));
    lanes.push_back(Spawn({XEL_BRIDGE_PATH,
                           "--port",
                           lines.back()->path(),
                           "--listen",
                           "127.0.0.1:0",
                           "--mqtt",
                           broker.url(),
                           "--lane",
                           "lane" + std::to_string(i),
                           "--group",
                           "bench",
                           "--mqtt-user",
                           "bench",
                           "--mqtt-password-file",
                           broker.dir() + "/bench.pw",
                           "--mqtt-ca",
                           broker.dir() + "/ca.crt",
                           "--idle-after",
                           "0",
                           "--state-dir",
                           broker.dir() + "/state"}));
  }
  // Timing starts only once every lane has said it is online.
  office.WaitOnline(count);
  std::vector<double> latencies;
  int round = 0;
  for (auto _ : state) {
    const std::string text = "Promo " + std::to_string(++round);
    // Drains the bytes left from earlier rounds, so only this round's bytes are searched for its
    // text.
    for (auto& line : lines) line->TakeReceived();
    std::vector<bool> done(lines.size(), false);
    size_t left = lines.size();
    // Bytes are gathered per line because a screen's text may arrive split over several takes.
    std::vector<std::string> seen(lines.size());
    const auto start = Clock::now();
    office.PublishScreen(text);
    while (left > 0) {
      for (size_t i = 0; i < lines.size(); ++i) {
        if (done[i]) continue;
        seen[i] += lines[i]->TakeReceived();
        if (seen[i].find(text) != std::string::npos) {
          done[i] = true;
          --left;
          // The time is taken when this loop notices the text, so it includes up to one 500 µs
          // sleep and a scan.
          latencies.push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
      }
      if (Clock::now() - start > std::chrono::seconds(10)) Fail("a lane never showed the screen");
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The iteration's manual time is the whole round, up to the last lane to show the screen.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["p50_ms"] = Percentile(latencies, 0.5);
  state.counters["p99_ms"] = Percentile(latencies, 0.99);
  // Against the goal: 100 ms at the 99th percentile.
  state.counters["ratio"] = Percentile(latencies, 0.99) / 100.0;
  // Only the first lane's memory and CPU are sampled.
  state.counters["lane_rss_kib"] = static_cast<double>(ResidentKiB(lanes[0]));
  state.counters["broker_rss_kib"] = static_cast<double>(ResidentKiB(broker.pid()));
  const long before = CpuTicks(lanes[0]);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  // Ticks over 5 s divided by ticks per second give seconds of CPU; dividing by 5 gives the share
  // of one core. For example, 10 ticks at 100 Hz is 0.1 s, which is 2 %.
  state.counters["lane_idle_cpu_pct"] =
      100.0 * static_cast<double>(CpuTicks(lanes[0]) - before) / sysconf(_SC_CLK_TCK) / 5.0;
  for (const pid_t lane : lanes) End(lane);
}
BENCHMARK(BM_GroupScreenToEveryLine)
    ->Arg(20)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A display that records when it was last asked to show text.
class Recorder : public xelbridge::DisplayControl {
 public:
  // Keeps only the first row's text and its time. A screen with no rows leaves both as they were.
  void Show(xelbridge::Screen screen) override {
    std::lock_guard lock(mutex_);
    if (!screen.rows.empty()) last_ = screen.rows[0].text, at_ = Clock::now();
  }
  // Always reports the display as present.
  xelbridge::DisplayView View() const override {
    xelbridge::DisplayView view;
    view.state = "present";
    return view;
  }
  // at is written even when the text does not match; the caller uses it only on a true result.
  bool Shows(const std::string& text, Clock::time_point* at) const {
    std::lock_guard lock(mutex_);
    *at = at_;
    return last_ == text;
  }

 private:
  mutable std::mutex mutex_;
  std::string last_;
  Clock::time_point at_;
};

// Every lane shares one io_context, run by a single thread. The lanes are started before run()
// begins, so their first work waits in the queue. The memory is sampled before the lanes are built
// and again once all are online; 40,000 KiB over 200 lanes gives 200 KiB per lane.
void BM_SimulatedLanes(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Broker broker;
  Office office(broker);
  asio::io_context context;
  const long before = ResidentKiB(getpid());
  // Each lane is heap-allocated so that its display and watcher stay at one address as the vector
  // grows; both are handed on by reference. The display is declared first, so it is destroyed
  // last.
  struct Simulated {
    Recorder display;
    std::unique_ptr<xelfleet::ViewWatcher> watcher;
    std::unique_ptr<xelfleet::Lane> lane;
  };
  std::vector<std::unique_ptr<Simulated>> lanes;
  for (int i = 0; i < count; ++i) {
    auto simulated = std::make_unique<Simulated>();
    simulated->watcher = std::make_unique<xelfleet::ViewWatcher>(context, simulated->display);
    xelfleet::LaneOptions options;
    options.mqtt = broker.Settings("sim" + std::to_string(i));
    options.groups = {"bench"};
    options.idleAfter = std::chrono::milliseconds(0);
    options.sessionFile = broker.dir() + "/state/sim" + std::to_string(i);
    simulated->lane = std::make_unique<xelfleet::Lane>(context, options, simulated->display,
                                                       *simulated->watcher, nullptr);
    simulated->watcher->Start();
    simulated->lane->Start();
    lanes.push_back(std::move(simulated));
  }
  // Keeps run() from returning while the lanes are only waiting.
  auto work = asio::make_work_guard(context);
  std::thread loop([&] { context.run(); });
  office.WaitOnline(count);
  const long after = ResidentKiB(getpid());
  std::vector<double> latencies;
  int round = 0;
  for (auto _ : state) {
    const std::string text = "Sim " + std::to_string(++round);
    const auto start = Clock::now();
    office.PublishScreen(text);
    std::vector<bool> done(lanes.size(), false);
    size_t left = lanes.size();
    while (left > 0) {
      for (size_t i = 0; i < lanes.size(); ++i) {
        Clock::time_point at;
        if (!done[i] && lanes[i]->display.Shows(text, &at)) {
          done[i] = true;
          --left;
          // Uses the time Show recorded, not the time of the poll, so the 500 µs sleeps do not add
          // to it.
          latencies.push_back(std::chrono::duration<double, std::milli>(at - start).count());
        }
      }
      if (Clock::now() - start > std::chrono::seconds(20)) Fail("a simulated lane never showed it");
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["p50_ms"] = Percentile(latencies, 0.5);
  state.counters["p99_ms"] = Percentile(latencies, 0.99);
  state.counters["ratio"] = Percentile(latencies, 0.99) / 100.0;
  state.counters["kib_per_lane"] = static_cast<double>(after - before) / count;
  state.counters["broker_rss_kib"] = static_cast<double>(ResidentKiB(broker.pid()));
  // The lanes and watchers are stopped on the loop's thread, where their work runs. Releasing the
  // guard then lets run() return, and the lanes are destroyed only after the join.
  asio::post(context, [&] {
    for (auto& simulated : lanes) {
      simulated->lane->Stop();
      simulated->watcher->Stop();
    }
    work.reset();
  });
  loop.join();
}
BENCHMARK(BM_SimulatedLanes)
    ->Arg(200)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
