// Programs that a benchmark starts (xel-bridge, xel-vdisplay): each runs for
// as long as its object lives, and says on its first line of output where it
// can be reached.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace xelbench {

// A program started for the benchmark, its first line of output read, and
// ended (SIGTERM, then waited for) with the object; descriptors, if given,
// is its limit on open descriptors, soft and hard. Ends the benchmark,
// saying why, when the program cannot be started.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv, rlim_t descriptors = 0) {
    int out[2];
    if (pipe(out) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      if (descriptors != 0) {
        const rlimit limit{descriptors, descriptors};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
      }
      std::vector<char*> args;
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
    // The rest of its output is not read: the pipe stays open so that its
    // writes do not fail.
    out_ = out[0];
  }
  ~ChildProcess() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Its first line of output.
  const std::string& line() const { return line_; }

  // The processor time its threads have taken, in milliseconds: the first
  // field of each thread's schedstat, in nanoseconds (finer than the clock
  // ticks of /proc/PID/stat).
  double ProcessorMs() const {
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      std::ifstream schedstat(task.path() / "schedstat");
      unsigned long long nanoseconds = 0;
      schedstat >> nanoseconds;
      total += static_cast<double>(nanoseconds) / 1e6;
    }
    return total;
  }

  // Its resident memory (VmRSS) in KiB.
  long ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string line_;
};

// The TCP port of a bridge started with --listen 127.0.0.1:0, as its first
// line says it; ends the benchmark when the line names none.
inline uint16_t BridgePort(const ChildProcess& bridge) {
  const size_t at = bridge.line().find("127.0.0.1:");
  if (at == std::string::npos) {
    std::fprintf(stderr, "xel-bridge did not start\n");
    std::exit(1);
  }
  return static_cast<uint16_t>(std::stoi(bridge.line().substr(at + 10)));
}

}  // namespace xelbench
