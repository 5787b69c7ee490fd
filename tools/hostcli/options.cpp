#include "options.h"

#include <cstdio>

#include "printable.h"
#include "session.h"
#include "tools/common/command_line.h"

namespace hostcli {

namespace {

constexpr const char* kUsage = "xel-host [--package PATH] [--pause MS] [-f SCRIPT] [OPERATION...]";

constexpr const char* kDescription =
    "Loads the display driver package and runs the operations given, then those\n"
    "of SCRIPT (one or more per line, \"-\" for standard input). With neither, reads\n"
    "operations typed in. A display started and not stopped is stopped at the end,\n"
    "also after a malformed line or on SIGINT, SIGTERM or SIGHUP. Examples:\n"
    "  xel-host start /dev/ttyUSB0 send \"Ol\xC3\xA1\" 1 1 center \"Total\" 2 clear stop\n"
    "  xel-host status /dev/ttyUSB0";

constexpr const char* kExitStatuses =
    "exit status: 0 done; 1 the package did not load; 2 a malformed option,\n"
    "operation or an unreadable script; 3 some output was lost (e.g. a closed pipe;\n"
    "the operations still ran); 4 an operation could not do its work (e.g. a\n"
    "resource the package lacks; the others still ran); 128+N ended by signal N\n"
    "(130 SIGINT, 143 SIGTERM, 129 SIGHUP), the display stopped first\n";

// A script is a file to read or "-" for standard input; a folder is not one.
CLI::Validator ScriptFile() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        return value == "-" ? "" : CLI::ExistingFile(value);
      },
      "");
}

}  // namespace

int ParseOptions(int argc, char** argv, Options* options) {
  CLI::App app(kDescription, "xel-host");
  xeltools::SetUsage(app, kUsage);
  app.add_option("--package", options->package,
                 "the package to load (default: installed next to this\n"
                 "program, or in the build tree)")
      ->option_text("PATH")
      ->check(xeltools::NotEmpty());
  app.add_option("--pause", options->pauseMs, "how long test-card shows each screen (default 3000)")
      ->option_text("MS")
      ->check(xeltools::NumberFrom(0, 3600000));
  app.add_option("-f", options->script, "run the operations of SCRIPT (\"-\": standard input)")
      ->option_text("SCRIPT")
      ->check(ScriptFile());
  // The operations are ours: parsing stops at the first word that is not an
  // option, and every word from there on is an operation's.
  app.prefix_command();
  app.footer(std::string(kExitStatuses) + "\n" + OperationsHelp());
  const int status = xeltools::ParseCommandLine(app, argc, argv);
  if (status >= 0) return status;
  options->operations = app.remaining();
  // CLI11 hands on an unknown option with the words after it: before any
  // operation, a word that starts with '-' (other than "-" alone) is an
  // option that xel-host does not have.
  const std::vector<std::string>& words = options->operations;
  if (!words.empty() && words[0].size() > 1 && words[0][0] == '-') {
    std::fprintf(stderr, "xel-host: unknown option %s\nusage: %s (--help tells more)\n",
                 Printable(words[0]).c_str(), kUsage);
    return 2;
  }
  return -1;
}

}  // namespace hostcli
