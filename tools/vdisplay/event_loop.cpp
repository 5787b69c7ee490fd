#include "event_loop.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/terminal.h"
#include "recording.h"
#include "screen_model.h"
#include "signals.h"
#include "view.h"

namespace vdisplay {

namespace {

using std::chrono::milliseconds;

// How soon a port left behind by a client that died opens again.
constexpr milliseconds kPortCheckInterval(250);
// At the end, the line counts as quiet after this long without a byte, and
// the bytes still on their way are taken in for this long at most.
constexpr milliseconds kQuietMoment(50);
constexpr milliseconds kDrainLimit(150);

class EventLoop {
 public:
  EventLoop(const Options& options, Input& input, const platform::PseudoTerminal* terminal,
            const std::string& header, const Logs& logs)
      : options_(options),
        input_(input),
        terminal_(terminal),
        logs_(logs),
        screen_(options.emulation, options.rows, options.columns),
        ansi_(!options.plain && isatty(STDOUT_FILENO) == 1),
        view_(screen_, ansi_, header) {}

  int Run();

 private:
  // Feeds bytes that arrived at now to the screen and the logs.
  void Received(const std::string& bytes, Clock::time_point now);
  // Whether the blinking screen is lit at now; brings *wake forward to its
  // next change.
  bool Lit(Clock::time_point now, Clock::time_point* wake);
  // Waits for bytes, a signal or until. False when the loop is to end.
  bool Wait(Clock::time_point now, Clock::time_point until);
  // Takes in the bytes still on their way when the loop ended.
  void Drain();

  const Options& options_;
  Input& input_;
  const platform::PseudoTerminal* terminal_;
  const Logs& logs_;
  ScreenModel screen_;
  const bool ansi_;
  View view_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point quietUntil_ = Clock::time_point::max();
  uint8_t blink_ = 0;
  Clock::time_point blinkSince_ = start_;
  int status_ = 0;
};

void EventLoop::Received(const std::string& bytes, Clock::time_point now) {
  screen_.Feed(bytes);
  if (logs_.hex != nullptr) view_.Print(logs_.hex, HexBytes(bytes) + '\n');
  if (logs_.record != nullptr) {
    const auto ms = std::chrono::duration_cast<milliseconds>(now - start_).count();
    WriteAll(logs_.record, RecordingLine(ms, bytes));
  }
  quietUntil_ = now + milliseconds(options_.quietMs);
}

bool EventLoop::Lit(Clock::time_point now, Clock::time_point* wake) {
  if (screen_.blink() != blink_) {
    blink_ = screen_.blink();
    blinkSince_ = now;
  }
  if (blink_ == 0 || blink_ == 255) return true;
  const milliseconds half(blink_ * 50);
  const auto phases = (now - blinkSince_) / half;
  const auto next = blinkSince_ + (phases + 1) * half;
  if (next < *wake) *wake = next;
  return phases % 2 == 0;
}

bool EventLoop::Wait(Clock::time_point now, Clock::time_point until) {
  const auto left = std::chrono::ceil<milliseconds>(until - now).count();
  const int timeout = static_cast<int>(std::clamp<long long>(left, 0, 60000));
  pollfd fds[2] = {{input_.fd(now), POLLIN, 0}, {SignalDescriptor(), POLLIN, 0}};
  const int ready = poll(fds, 2, timeout);
  if (ready < 0 && errno != EINTR) {
    std::perror("xel-vdisplay: poll");
    status_ = 1;
    return false;
  }
  if (ready <= 0 || fds[1].revents == 0) return true;
  int signals[64];
  const int n = TakeSignals(signals, 64);
  bool leave = false;
  for (int i = 0; i < n; ++i) {
    if (signals[i] == SIGWINCH) {
      view_.Resize();
    } else {
      leave = true;
    }
  }
  return !leave;
}

void EventLoop::Drain() {
  // Bytes a client wrote just before we were told to stop may still be on
  // their way through the pseudo-terminal; take them in until the line has
  // been quiet for a moment, and no longer than kDrainLimit: a client that
  // goes on writing never lets the line fall quiet.
  const Clock::time_point end = Clock::now() + kDrainLimit;
  while (terminal_ != nullptr && status_ == 0) {
    const auto left = std::chrono::ceil<milliseconds>(end - Clock::now());
    if (left <= milliseconds(0)) break;
    pollfd pending{terminal_->controller(), POLLIN, 0};
    if (poll(&pending, 1, static_cast<int>(std::min(left, kQuietMoment).count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(terminal_->controller(), buffer, sizeof buffer);
    if (n <= 0) break;
    Received(std::string(buffer, static_cast<size_t>(n)), Clock::now());
    quietUntil_ = Clock::now();
  }
}

int EventLoop::Run() {
  if (ansi_) view_.Show(true);
  const auto end = start_ + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(options_.seconds));
  auto nextPortCheck = start_;
  for (;;) {
    const auto now = Clock::now();
    if (options_.fast && !input_.ended()) {
      // As fast as possible, with a snapshot wherever the recording had a
      // quiet period, as the display showed one then.
      std::string bytes;
      input_.Take(now, &bytes);
      Received(bytes, now);
      if (ansi_ || input_.GapAfterCurrent() >= milliseconds(options_.quietMs)) {
        view_.Show(true);
        quietUntil_ = Clock::time_point::max();
      }
      continue;
    }
    auto wake = options_.seconds > 0 ? end : Clock::time_point::max();
    if (ansi_) {
      const bool lit = Lit(now, &wake);
      view_.SetLit(lit);
      view_.Show(lit);
    } else if (now >= quietUntil_) {
      view_.Show(true);
      quietUntil_ = Clock::time_point::max();
      continue;
    } else {
      wake = std::min(wake, quietUntil_);
    }
    if (options_.seconds > 0 && now >= end) break;
    if (input_.ended() && (ansi_ || quietUntil_ == Clock::time_point::max())) break;

    if (terminal_ != nullptr && now >= nextPortCheck) {
      platform::ReleaseAbandonedExclusiveUse(terminal_->keeper());
      nextPortCheck = now + kPortCheckInterval;
    }
    std::string bytes;
    if (!input_.Take(now, &bytes)) {
      std::perror("xel-vdisplay: read");
      status_ = 1;
      break;
    }
    if (!bytes.empty()) {
      Received(bytes, now);
      continue;
    }
    Clock::time_point until = std::min(wake, input_.due(now));
    if (terminal_ != nullptr) until = std::min(until, nextPortCheck);
    if (!Wait(now, until)) break;
  }
  Drain();
  if (ansi_ || quietUntil_ != Clock::time_point::max()) view_.Show(true);
  view_.Finish();
  if (options_.dumpOnExit) {
    std::string rows;
    for (int row = 1; row <= screen_.rows(); ++row) rows += screen_.Row(row) + "\n";
    WriteAll(stdout, rows);
  }
  return status_;
}

}  // namespace

int RunEventLoop(const Options& options, Input& input, const platform::PseudoTerminal* terminal,
                 const std::string& header, const Logs& logs) {
  return EventLoop(options, input, terminal, header, logs).Run();
}

}  // namespace vdisplay
