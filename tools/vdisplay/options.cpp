/*
 * Turns xel-vdisplay's command line into an Options value through one CLI11 app, whose
 * declarations also supply the help text, the value checks and the option conflicts. The
 * emulation, the size and the quiet period are first parsed into locals: the emulation as an index
 * into kEmulationNames, the size as text, the quiet period as a double. They are copied into
 * *options only after ParseCommandLine, so the emulation's own rows and columns apply unless
 * --size overrides them. ParseSize serves both as the --size validator and to fill in the final
 * size.
 */
#include "options.h"

#include <map>

#include "tools/common/command_line.h"

namespace vdisplay {

namespace {

// "RxC" as rows and columns within the largest display; false otherwise.
bool ParseSize(const std::string& text, int* rows, int* columns) {
  // Either case of x separates the parts; a separator at the start or the end leaves a part empty,
  // as in "x20" or "4x", and is refused before stoi runs.
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  try {
    size_t used = 0;
    *rows = std::stoi(text.substr(0, x), &used);
    // stoi stops at the first byte that is not part of a number, so used must reach the separator;
    // e.g. "2ax20" parses 2 with used 1 against x 2 and is refused.
    if (used != x) return false;
    *columns = std::stoi(text.substr(x + 1), &used);
    if (used != text.size() - x - 1) return false;
  } catch (const std::exception&) {
    // stoi throws when a part holds no number or one too large for int.
    return false;
  }
  // Parsing is not enough; e.g. 0x20 and 5x20 parse but fall outside 1..kMaxRows.
  return *rows >= 1 && *rows <= ScreenModel::kMaxRows && *columns >= 1 &&
         *columns <= ScreenModel::kMaxColumns;
}

}  // namespace

int ParseOptions(int argc, char** argv, Options* options) {
  CLI::App app(
      "Opens a pseudo-terminal, prints its device path on the first line and shows\n"
      "a customer display (2x20 unless told otherwise) that understands what programs\n"
      "write to that path.",
      "xel-vdisplay");
  xeltools::SetUsage(app, "xel-vdisplay [options]");
  CLI::Option* link = app.add_option("--link", options->link,
                                     "also keep a symbolic link PATH to the device, with its\n"
                                     "owner in PATH.owner; removed on exit. A PATH that exists\n"
                                     "is refused, unless it is a link an xel-vdisplay that has\n"
                                     "ended left behind")
                          ->option_text("PATH")
                          ->check(xeltools::NotEmpty());
  CLI::Option* baud = app.add_option("--baud", options->baud,
                                     "take bytes no faster than a line of N baud delivers them\n"
                                     "(10 bits a byte), so that writers wait as on a real line")
                          ->option_text("N")
                          ->check(xeltools::NumberFrom(50, 4000000));
  CLI::Option* record =
      app.add_option("--record", options->record, "keep every read, with its time, in FILE")
          ->option_text("FILE")
          ->check(xeltools::NotEmpty());
  CLI::Option* replay =
      app.add_option("--replay", options->replay,
                     "open no terminal: play FILE (made by --record) back at its\n"
                     "pace, then leave")
          ->option_text("FILE")
          ->check(CLI::ExistingFile);
  // A replay has no line: nothing to link, record or pace.
  replay->excludes(link)->excludes(record)->excludes(baud);
  // CLI11 rejects --fast without --replay.
  app.add_flag("--fast", options->fast, "with --replay: as fast as possible")->needs(replay);
  app.add_flag("--plain", options->plain,
               "print a plain framed snapshot after each quiet period\n"
               "(the default when standard output is not a terminal)");
  // Seeded with the current default and truncated into options->quietMs after parsing, e.g. 150.7
  // becomes 150.
  double quietMs = options->quietMs;
  app.add_option("--quiet", quietMs, "quiet period before a plain snapshot (default 150)")
      ->option_text("MS")
      ->check(xeltools::NumberFrom(0, 60000));
  // expected(0, 1) lets --hex stand alone; hexFile then stays empty, and only the count below
  // shows that it was given.
  CLI::Option* hex = app.add_option("--hex", options->hexFile,
                                    "log the bytes received, in hex, to standard error or FILE")
                         ->expected(0, 1)
                         ->option_text("[=FILE]");
  app.add_flag("--dump-on-exit", options->dumpOnExit, "print the two rows as text when leaving");
  app.add_option("--seconds", options->seconds,
                 "leave after N seconds (default: on SIGINT, SIGTERM or\n"
                 "SIGHUP only)")
      ->option_text("N")
      ->check(xeltools::NumberFrom(0, 1e6));
  // The families by name, from the one table the screen model keeps.
  std::map<std::string, int> emulations;
  std::string emulationNames;
  // Each name maps to its own table index, so aliases such as ba66 and emax keep their own default
  // size while sharing a family. The help lists the names in table order, comma-separated.
  for (int i = 0; i < static_cast<int>(std::size(kEmulationNames)); ++i) {
    emulations[kEmulationNames[i].name] = i;
    emulationNames += std::string(emulationNames.empty() ? "" : ", ") + kEmulationNames[i].name;
  }
  // Index 0 (epson) stays when --emulation is absent; CheckedTransformer maps a name in any case
  // to its index and rejects any other name.
  int emulation = 0;
  app.add_option("--emulation", emulation,
                 "the command set the display is switched to: " + emulationNames +
                     "\n(default epson; ba66 is the 4x20 ba63; emax takes aedex's commands)")
      ->option_text("NAME")
      ->transform(CLI::CheckedTransformer(emulations, CLI::ignore_case));
  std::string size;
  app.add_option("--size", size,
                 "rows x columns, up to " + std::to_string(ScreenModel::kMaxRows) + "x" +
                     std::to_string(ScreenModel::kMaxColumns) +
                     " (default: the emulation's own, 2x20 but for ba66)")
      ->option_text("RxC")
      ->check(CLI::Validator(
          [](std::string& text) {
            int rows = 0;
            int columns = 0;
            // The parsed numbers are discarded here; an empty message tells CLI11 that the text is
            // accepted.
            return ParseSize(text, &rows, &columns) ? std::string()
                                                    : "not ROWSxCOLUMNS within 4x40: " + text;
          },
          "RxC"));
  // The fields below are filled whatever the status, even after help or an error.
  const int status = xeltools::ParseCommandLine(app, argc, argv);
  options->emulation = kEmulationNames[emulation].emulation;
  options->rows = kEmulationNames[emulation].rows;
  options->columns = kEmulationNames[emulation].columns;
  // size is non-empty only once the validator has accepted it, so this parse succeeds. E.g.
  // --emulation ba66 --size 2x40 gives 2 rows of 40.
  if (!size.empty()) ParseSize(size, &options->rows, &options->columns);
  options->quietMs = static_cast<int>(quietMs);
  // count() is nonzero whether --hex came with a FILE or without one.
  options->hex = hex->count() > 0;
  return status;
}

}  // namespace vdisplay
