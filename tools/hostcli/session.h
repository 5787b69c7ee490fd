// The operations of xel-host: what each word means and which call of the
// loaded driver package it makes.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/Xel01500_imports.h"

namespace hostcli {

// What the operations say about themselves, for "help": a heading, then one
// entry per operation of Session::Operations() in its order.
const std::string& OperationsHelp();

// Runs operations against a bound package, one after another, and tells out
// what each call returned. Texts arrive in UTF-8 and reach the package in
// Windows-1252; port names pass unchanged. Texts are told out with control
// bytes escaped (see printable.h). When a start does not open its port (as
// the display library's status tells), the operating system's reason goes to
// the error stream.
class Session {
 public:
  using Step = std::function<void()>;

  // One operation being read, as its parser sees it.
  struct Parsing {
    Session& session;
    // The word that named the operation.
    const std::string& name;
    // The words after the name: at least the fewest the operation takes and,
    // as far as there are words, up to the most.
    std::span<const std::string> arguments;
    // What the parser makes of them: the step that runs the operation and
    // how many of the arguments it took (all, unless it says fewer), or, when
    // it returns false, why they are malformed.
    Step step;
    size_t taken;
    std::string error;
  };

  // One operation of the command line: the words that name it, what help
  // says of it, how many words may follow it and how they are read.
  struct Operation {
    std::vector<std::string_view> names;
    // Its arguments as help shows them, e.g. "TEXT [ROW COL]"; also what a
    // line with too few of them is told to expect.
    const char* synopsis;
    // What it does, for help; '\n' continues it on the next line, in the
    // same column. Operations without one share help's last line.
    const char* description;
    size_t fewest;
    size_t most;  // kAnyNumber when the arguments themselves say how many
    // Reads the arguments into parsing; false when they are malformed.
    bool (*parse)(Parsing& parsing);
  };
  static constexpr size_t kAnyNumber = SIZE_MAX;

  // Every operation, in the order help lists them.
  static const std::vector<Operation>& Operations();

  Session(const Xel01500Imports& imports, FILE* out, FILE* err = stderr)
      : imports_(imports), out_(out), err_(err) {}

  // How long the test card shows each of its screens (default 3 s).
  void SetPause(std::chrono::milliseconds pause) { pause_ = pause; }

  // Reads the operations in words into the steps that run them, in order,
  // without running any. Returns false, with *error naming the first
  // malformed operation, when one is not well formed.
  bool Parse(const std::vector<std::string>& words, std::vector<Step>* steps, std::string* error);

  // Reads the operations in words and, if every one of them is well formed,
  // runs them in order, up to a "quit" or a stop signal (see
  // interruption.h). Returns false, with *error naming the first malformed
  // operation, when one is not; nothing has run then.
  bool Run(const std::vector<std::string>& words, std::string* error);

  // Ends the session: a display started and not stopped since is stopped, so
  // that its port is closed before the host leaves. Safe to call again.
  void End();

  // Whether a "quit" has been run or a stop signal has arrived.
  bool finished() const;

  // Whether some operation could not do its work (e.g. a resource the
  // package does not have). The others still ran.
  bool failed() const { return failed_; }

  // Whether some output could not be written (e.g. to a pipe whose reader
  // has gone). The operations still ran.
  bool output_lost() const { return outputLost_; }

 private:
  // The operations' parsers, kept inside the class because the steps they
  // make reach into the session.
  struct Parsers;

  void Say(const std::string& line);
  // Writes text to the output as it is, zero bytes included.
  void Write(std::string_view text);
  // Writes line to the error stream.
  void Complain(const std::string& line);
  // Complains of an operation that could not do its work (see failed()).
  void Fail(const std::string& line);
  // Writes the package's resource name to file ("-": the output).
  void WriteResource(const std::string& name, const std::string& file);

  // The calls the operations make, each told out with its result.
  // Start: whether the display started with its port open.
  bool Start(const std::string& port);
  void Stop();
  bool Send(const std::string& utf8, int32_t row, int32_t column, bool center, int32_t blink);
  // DisplayChar with text in Windows-1252, on port_.
  bool DisplayChar(const std::string& text);
  // The test card on port: the letters, the edges, the brightness levels.
  void ShowTestCard(const std::string& port);
  // Tells the display's status as the display library sees it: its state,
  // why it is not present, and its screen.
  void ShowStatus();
  // The status on port: start, the status, stop.
  void ShowStatusOn(const std::string& port);

  const Xel01500Imports& imports_;
  FILE* out_;
  FILE* err_;
  std::string port_;
  std::chrono::milliseconds pause_{3000};
  bool started_ = false;
  bool finished_ = false;
  bool failed_ = false;
  bool outputLost_ = false;
};

// A display library's result code with its meaning, as the operations tell
// it: e.g. "-1 (port not open)", or "7" for a code without one.
std::string ResultText(int32_t code);

// The operation that word names, or nullptr when none does.
const Session::Operation* FindOperation(const std::string& word);

}  // namespace hostcli
