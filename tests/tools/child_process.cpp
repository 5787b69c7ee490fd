/*
 * Starts a program with posix_spawn: standard input from /dev/null, standard output into a pipe or
 * a given descriptor, standard error into a pipe. Collect polls both pipes and appends what they
 * carry to out_ and err_. ReadLine returns whole lines from out_, and Wait drains both pipes
 * before reaping the child. A child still running when the object ends is killed and reaped.
 */
#include "tests/tools/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xeltest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int outFd) {
  int out[2], err[2];
  // With O_CLOEXEC these ends do not stay open in the child; dup2 onto 1 and 2 gives the child
  // fresh descriptors without that flag.
  if (pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    ADD_FAILURE() << "pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // When outFd is given, the child writes there and the out pipe gets no data; its read end still
  // sees end of file once out[1] is closed below.
  posix_spawn_file_actions_adddup2(&actions, outFd >= 0 ? outFd : out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // The child meets the signals a program started from a shell meets, whatever
  // this process does with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int failed = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so that a read returns 0 when the child ends; while they stay
  // open the pipes never reach end of file.
  close(out[1]);
  close(err[1]);
  outPipe_ = out[0];
  errPipe_ = err[0];
  // On failure pid_ is -1, so Wait returns -1 and the destructor sends no signal; the read ends
  // are still closed by the destructor.
  if (failed != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv[0];
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outPipe_ >= 0) close(outPipe_);
  if (errPipe_ >= 0) close(errPipe_);
}

void ChildProcess::Collect(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{outPipe_, POLLIN, 0}, {errPipe_, POLLIN, 0}};
  // On a timeout or a poll error nothing changes; the callers loop until their own deadline.
  if (poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
  int* pipes[2] = {&outPipe_, &errPipe_};
  std::string* sinks[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    // At end of file revents has POLLHUP and read returns 0; that pipe is then closed and set to
    // -1, which poll skips.
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    ssize_t n = read(*pipes[i], buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<size_t>(n));
    } else {
      close(*pipes[i]);
      *pipes[i] = -1;
    }
  }
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // lineRead_ is the offset in out_ of the first byte not yet handed out; the returned line
    // leaves out its '\n'.
    const size_t end = out_.find('\n', lineRead_);
    if (end != std::string::npos) {
      std::string line = out_.substr(lineRead_, end - lineRead_);
      lineRead_ = end + 1;
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // "" both on timeout and when both pipes have ended, so trailing text with no newline is never
    // returned.
    if (left.count() <= 0 || (outPipe_ < 0 && errPipe_ < 0)) return "";
    Collect(left);
  }
}

void ChildProcess::Signal(int number) {
  if (pid_ > 0) kill(pid_, number);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Read to the end of both pipes first: a child blocked on a full pipe
  // would never end.
  while (outPipe_ >= 0 || errPipe_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    Collect(left);
  }
  int status = 0;
  bool killed = false;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    // Past the deadline the child is killed once, then reaping goes on every 10 ms until waitpid
    // reports it.
    if (std::chrono::steady_clock::now() >= deadline && !killed) {
      ADD_FAILURE() << "child " << pid_ << " did not end in time; killed";
      kill(pid_, SIGKILL);
      killed = true;
    }
    usleep(10000);
  }
  pid_ = -1;
  // -1 for a child that was killed or ended by a signal; otherwise its exit code.
  if (killed || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace xeltest
