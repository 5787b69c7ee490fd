// What the tools share of their command lines: one CLI11 declaration of the
// options makes the help, the defaults and the errors, and the errors name
// the option or value that is wrong.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace xeltools {

// Gives app the tools' help layout: usage (e.g. "xel-host [OPTIONS]
// [OPERATION...]") as its first line, lower-case headings, and descriptions
// in one column.
void SetUsage(CLI::App& app, const std::string& usage);

// A check that a value is a number from low to high (inclusive), e.g. for
// --baud "0 is not a number from 50 to 4000000".
CLI::Validator NumberFrom(double low, double high);

// A check that a value is not the empty text.
CLI::Validator NotEmpty();

// Parses the command line into what app declares. Returns -1 when the
// program goes on; otherwise the exit status to leave with: 0 after help was
// asked for and printed to standard output, 2 after an error was printed to
// standard error as "PROGRAM: what is wrong" and the usage line.
int ParseCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace xeltools
