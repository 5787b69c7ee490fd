// The files a run of xel-vdisplay writes beside its output: the hex log of
// what arrives and the recording.
#pragma once

#include <cstdio>

#include "options.h"

namespace vdisplay {

// Both closed when the object goes, on every way out.
struct Logs {
  Logs() = default;
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;
  ~Logs();

  FILE* hex = nullptr;  // standard error, a file, or none
  FILE* record = nullptr;
};

// Opens the logs options ask for, the recording with its heading written.
// Returns false after saying on standard error which file did not open and
// why.
bool OpenLogs(const Options& options, Logs& logs);

}  // namespace vdisplay
