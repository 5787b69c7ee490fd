// xel-vdisplay's options: one declaration makes the help, the defaults and
// the errors.
#pragma once

#include <string>

#include "screen_model.h"

namespace vdisplay {

struct Options {
  std::string link;
  bool plain = false;
  int quietMs = 150;
  bool hex = false;
  std::string hexFile;
  bool dumpOnExit = false;
  double seconds = 0;
  double baud = 0;
  std::string record;
  std::string replay;
  bool fast = false;
  Emulation emulation = Emulation::kEpson;
  int rows = ScreenModel::kRows;
  int columns = ScreenModel::kColumns;
};

// Reads the command line into *options. Returns -1 when the program goes on;
// otherwise the exit status to leave with: 0 after help was printed, 2 after
// an error that names the option or value at fault was.
int ParseOptions(int argc, char** argv, Options* options);

}  // namespace vdisplay
