/*
 * Opens the hex log and the recording that options ask for, and closes them when the Logs object
 * goes; the hex log goes to standard error when no file is named.
 */
#include "logs.h"

#include <cerrno>
#include <cstring>

#include "recording.h"
#include "view.h"

namespace vdisplay {

Logs::~Logs() {
  // Standard error is not ours to close, so only a hex log opened from a file is closed.
  if (hex != nullptr && hex != stderr) std::fclose(hex);
  if (record != nullptr) std::fclose(record);
}

bool OpenLogs(const Options& options, Logs& logs) {
  if (options.hex) {
    logs.hex = options.hexFile.empty() ? stderr : std::fopen(options.hexFile.c_str(), "we");
    if (logs.hex == nullptr) {
      std::fprintf(stderr, "xel-vdisplay: %s: %s\n", options.hexFile.c_str(), std::strerror(errno));
      return false;
    }
  }
  if (!options.record.empty()) {
    logs.record = std::fopen(options.record.c_str(), "we");
    if (logs.record == nullptr) {
      std::fprintf(stderr, "xel-vdisplay: %s: %s\n", options.record.c_str(), std::strerror(errno));
      return false;
    }
    WriteAll(logs.record, kRecordingHeading);
  }
  return true;
}

}  // namespace vdisplay
