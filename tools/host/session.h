// The operations of xel-host: what each word means and which call of the
// loaded driver package it makes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/Xel01500_imports.h"

namespace xelhost {

// Splits one line of a script into words. Blanks separate words; a double
// quote starts a word that runs to the next unescaped double quote (\" and
// \\ stand for themselves inside it); a '#' where a word would start begins a
// comment to the end of the line. Returns false, with *error saying why, for
// an unterminated quote.
bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* error);

// What the operations say about themselves, for "help": a heading, then one
// entry per operation of Session::Operations() in its order.
const std::string& OperationsHelp();

// Runs operations against a bound package, one after another, and tells out
// what each call returned. Texts arrive in UTF-8 and reach the package in
// Windows-1252; port names pass unchanged.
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

  Session(const Xel01500Imports& imports, FILE* out) : imports_(imports), out_(out) {}

  // Reads the operations in words into the steps that run them, in order,
  // without running any. Returns false, with *error naming the first
  // malformed operation, when one is not well formed.
  bool Parse(const std::vector<std::string>& words, std::vector<Step>* steps, std::string* error);

  // Reads the operations in words and, if every one of them is well formed,
  // runs them in order. Returns false, with *error naming the first malformed
  // operation, when one is not; nothing has run then.
  bool Run(const std::vector<std::string>& words, std::string* error);

  // Whether a "quit" has been run.
  bool finished() const { return finished_; }

 private:
  // The operations' parsers, kept inside the class because the steps they
  // make reach into the session.
  struct Parsers;

  void Say(const std::string& line);
  // Writes text to the output as it is.
  void Write(const std::string& text);
  // Writes the package's resource name to file ("-": the output).
  void WriteResource(const std::string& name, const std::string& file);

  const Xel01500Imports& imports_;
  FILE* out_;
  std::string port_;
  bool finished_ = false;
};

}  // namespace xelhost
