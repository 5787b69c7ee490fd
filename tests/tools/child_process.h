// Running the tools as separate programs in tests: standard output and error
// captured, everything waited for with generous timeouts, and a child that
// is still running at the end killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace xeltest {

class ChildProcess {
 public:
  // Starts argv[0] with the arguments; standard input is /dev/null, standard
  // output goes to outFd if given (e.g. a terminal; out() then stays empty).
  // Fails the test when it cannot be started.
  explicit ChildProcess(const std::vector<std::string>& argv, int outFd = -1);
  ~ChildProcess();  // kills and reaps the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line of standard output (without its line end), or the empty
  // text if none came within timeout.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Sends a signal.
  void Signal(int number);

  pid_t pid() const { return pid_; }

  // Waits for the child to end (killing it after timeout) while collecting
  // its output. Returns its exit status, or -1 if it had to be killed or was
  // ended by a signal.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Everything captured so far (after Wait: everything).
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what is available on both pipes, waiting at most timeout.
  void Collect(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int outPipe_ = -1;
  int errPipe_ = -1;
  std::string out_;
  std::string err_;
  size_t lineRead_ = 0;  // how much of out_ ReadLine has handed out
};

}  // namespace xeltest
