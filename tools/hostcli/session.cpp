// The session: the calls the operations make, told out with their results,
// and how a line of operations is read and run.
#include "session.h"

#include <algorithm>
#include <utility>

#include "Pkg_Xel01500/BemaCD32.h"
#include "host/display_status.h"
#include "interruption.h"
#include "platform/text_encoding.h"
#include "port_problem.h"
#include "printable.h"

namespace hostcli {

namespace {

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string ResultText(int32_t code) {
  const char* meaning = bemacd::ResultName(code);
  return std::to_string(code) + (meaning != nullptr ? std::string(" (") + meaning + ")" : "");
}

void Session::Write(std::string_view text) {
  if (out_ == nullptr || outputLost_) return;
  // A reader that has gone does not end the session (SIGPIPE is ignored):
  // the operations go on, and the loss shows in the exit status.
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
    outputLost_ = true;
  }
}

void Session::Say(const std::string& line) { Write(line + "\n"); }

void Session::Complain(const std::string& line) {
  if (err_ == nullptr) return;
  const std::string text = "xel-host: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}

void Session::Fail(const std::string& line) {
  failed_ = true;
  Complain(line);
}

bool Session::finished() const { return finished_ || StopSignal() != 0; }

bool Session::Start(const std::string& port) {
  port_ = port;
  const bool result = imports_.unit.StartDisplay(0, port);
  Say("StartDisplay(0, " + Quoted(port) + ") = " + Bool(result));
  // A start that found the library stops the display again at the end, even
  // if its port did not open: StopDisplay then only answers -1.
  started_ = started_ || result;
  if (!result) return false;
  // StartDisplay is true whatever the port did: the module tells the
  // operator of a port that did not open, but not the host. The display
  // library's status tells it; a library without one leaves it untold.
  const std::optional<XelDisplayStatus> status = host::ReadDisplayStatus();
  if (!status || status->state == XEL_DISPLAY_PRESENT || status->state == XEL_DISPLAY_AWAY) {
    return true;
  }
  // The system knows why, and the port is free again now to ask it; if it
  // opens by now, the library's reason is all there is.
  std::string why = WhyPortDoesNotOpen(port);
  if (why.empty() && status->reason[0] != '\0') {
    why = port + ": " + platform::Windows1252ToUtf8(status->reason);
  }
  if (!why.empty()) Complain(Printable(why));
  return false;
}

void Session::Stop() {
  const int32_t result = imports_.unit.StopDisplay();
  started_ = false;
  Say("StopDisplay() = " + ResultText(result));
}

void Session::End() {
  if (started_) Stop();
}

bool Session::Send(const std::string& utf8, int32_t row, int32_t column, bool center,
                   int32_t blink) {
  const bool result = imports_.unit.DisplayEnviaTexto(platform::Utf8ToWindows1252(utf8), row,
                                                      column, center, blink);
  Say("DisplayEnviaTexto(" + Quoted(utf8) + ", " + std::to_string(row) + ", " +
      std::to_string(column) + ", " + Bool(center) + ", " + std::to_string(blink) +
      ") = " + Bool(result));
  return result;
}

bool Session::DisplayChar(const std::string& text) {
  const Xel01500Imports::Unit& unit = imports_.unit;
  // The module's direct path takes its port from the host's variable.
  *unit.stcdPortaDisp = port_;
  const bool result = unit.DisplayChar(text);
  Say("DisplayChar(" + Quoted(platform::Windows1252ToUtf8(text)) + ") on " + Quoted(port_) + " = " +
      Bool(result));
  return result;
}

bool Session::Parse(const std::vector<std::string>& words, std::vector<Step>* steps,
                    std::string* error) {
  size_t next = 0;
  while (next < words.size()) {
    const std::string& name = words[next];
    const Operation* operation = FindOperation(name);
    if (operation == nullptr) {
      *error = "unknown operation \"" + name + "\" (try help)";
      return false;
    }
    const size_t left = words.size() - next - 1;
    if (left < operation->fewest) {
      *error = name + ": expected " + operation->synopsis;
      return false;
    }
    const auto arguments =
        std::span<const std::string>(words).subspan(next + 1, std::min(left, operation->most));
    Parsing parsing{*this, name, arguments, {}, arguments.size(), {}};
    if (!operation->parse(parsing)) {
      *error = std::move(parsing.error);
      return false;
    }
    steps->push_back(std::move(parsing.step));
    next += 1 + parsing.taken;
  }
  return true;
}

bool Session::Run(const std::vector<std::string>& words, std::string* error) {
  std::vector<Step> steps;
  if (!Parse(words, &steps, error)) return false;
  for (const auto& step : steps) {
    if (finished()) break;
    step();
  }
  return true;
}

}  // namespace hostcli
