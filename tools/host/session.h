// The operations of xel-host: what each word means and which call of the
// loaded driver package it makes.
#pragma once

#include <cstdio>
#include <functional>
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

// What the operations say about themselves, for "help".
extern const char* const kOperationsHelp;

// Runs operations against a bound package, one after another, and tells out
// what each call returned. Texts arrive in UTF-8 and reach the package in
// Windows-1252; port names pass unchanged.
class Session {
 public:
  Session(const Xel01500Imports& imports, FILE* out) : imports_(imports), out_(out) {}

  // Reads the operations in words and, if every one of them is well formed,
  // runs them in order. Returns false, with *error naming the first malformed
  // operation, when one is not; nothing has run then.
  bool Run(const std::vector<std::string>& words, std::string* error);

  // Whether a "quit" has been run.
  bool finished() const { return finished_; }

 private:
  using Step = std::function<void()>;
  // Reads the operation at words[*next] and moves *next past it. Returns
  // false, with *error saying why, when it is malformed.
  bool Parse(const std::vector<std::string>& words, size_t* next, std::vector<Step>* steps,
             std::string* error);
  bool ParseCall(const std::vector<std::string>& words, size_t* next, std::vector<Step>* steps,
                 std::string* error);
  void Say(const std::string& line);
  // Writes the package's resource name to file ("-": the output).
  void WriteResource(const std::string& name, const std::string& file);

  const Xel01500Imports& imports_;
  FILE* out_;
  std::string port_;
  bool finished_ = false;
};

}  // namespace xelhost
