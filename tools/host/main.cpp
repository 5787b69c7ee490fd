// xel-host: a small point-of-sale host on the command line. It loads the
// display driver package as a host application does, runs display
// operations given as arguments, from a script or typed in, and says what
// each call returned. The package's operator messages appear on standard
// error.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/Xel01500_imports.h"
#include "host/package_runtime.h"
#include "session.h"

namespace {

constexpr const char* kUsage =
    "usage: xel-host [--package PATH] [-f SCRIPT] [OPERATION...]\n"
    "\n"
    "Loads the display driver package and runs the operations given, then those\n"
    "of SCRIPT (one or more per line, \"-\" for standard input). With neither, reads\n"
    "operations typed in. Example:\n"
    "  xel-host start /dev/ttyUSB0 send \"Ol\xC3\xA1\" 1 1 center \"Total\" 2 clear stop\n"
    "\n"
    "  --package PATH   the package to load (default: installed next to this program,\n"
    "                   or in the build tree)\n";

// Directory of the running program, from /proc/self/exe.
std::string ProgramDirectory() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// The package installed beside the program (bin/../lib/xel01500), else the
// one of the build tree the program was built in (bin/../lib).
std::string FindPackage() {
  const std::string directory = ProgramDirectory();
  const std::string candidates[] = {
      directory + "/" XEL_PACKAGE_DIR_FROM_PROGRAM "/" XEL_PACKAGE_FILE_NAME,
      directory + "/../lib/" XEL_PACKAGE_FILE_NAME,
  };
  for (const auto& candidate : candidates) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  return candidates[0];
}

// Runs the lines of input. In a script, the first malformed line ends the
// run (false); typed in, it is reported and the next line is read.
bool RunLines(xelhost::Session& session, std::istream& input, const std::string& source,
              bool interactive) {
  std::string line;
  int number = 0;
  for (;;) {
    if (interactive) {
      std::fputs("xel> ", stdout);
      std::fflush(stdout);
    }
    if (!std::getline(input, line)) break;
    ++number;
    std::vector<std::string> words;
    std::string error;
    if (!xelhost::SplitWords(line, &words, &error) || !session.Run(words, &error)) {
      std::fprintf(stderr, "xel-host: %s:%d: %s\n", source.c_str(), number, error.c_str());
      if (!interactive) return false;
    }
    if (session.finished()) break;
  }
  if (interactive) std::fputs("\n", stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string packagePath;
  std::string script;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (words.empty() && (arg == "-h" || arg == "--help")) {
      std::fputs(kUsage, stdout);
      std::fputs(xelhost::OperationsHelp().c_str(), stdout);
      return 0;
    }
    if (words.empty() && (arg == "--package" || arg == "-f") && i + 1 < argc) {
      (arg == "-f" ? script : packagePath) = argv[++i];
    } else if (words.empty() && arg.size() > 1 && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "xel-host: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else {
      words.push_back(arg);
    }
  }
  if (packagePath.empty()) packagePath = FindPackage();

  std::string error;
  uintptr_t package = rtl::LoadPackage(packagePath, &error);
  if (package == 0) {
    std::fprintf(stderr, "xel-host: cannot load %s: %s\n", packagePath.c_str(), error.c_str());
    return 1;
  }
  Xel01500Imports imports;
  std::string missing;
  if (!BindXel01500(package, imports, &missing)) {
    std::fprintf(stderr, "xel-host: %s does not export %s\n", packagePath.c_str(), missing.c_str());
    rtl::UnloadPackage(package);
    return 1;
  }

  xelhost::Session session(imports, stdout);
  int status = 0;
  if (!words.empty() && !session.Run(words, &error)) {
    std::fprintf(stderr, "xel-host: %s\n", error.c_str());
    status = 2;
  }
  if (status == 0 && !session.finished() && !script.empty()) {
    if (script == "-") {
      if (!RunLines(session, std::cin, "stdin", false)) status = 2;
    } else {
      std::ifstream file(script);
      if (!file) {
        std::fprintf(stderr, "xel-host: cannot read %s\n", script.c_str());
        status = 2;
      } else if (!RunLines(session, file, script, false)) {
        status = 2;
      }
    }
  }
  if (status == 0 && words.empty() && script.empty()) {
    if (!RunLines(session, std::cin, "stdin", isatty(STDIN_FILENO) == 1)) status = 2;
  }
  rtl::UnloadPackage(package);
  return status;
}
