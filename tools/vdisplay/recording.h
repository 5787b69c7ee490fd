// Recordings of what a display received, for xel-vdisplay --record and
// --replay.
//
// A recording is text, one read from the line to a line:
//
//   MS HH HH HH ...
//
// MS is the moment of the read in whole milliseconds since the display
// started (never less than the line before's), each HH one byte in two hex
// digits (either case), all separated by single blanks, e.g.
// "1520 1B 40 4F 6C E1". Empty lines and lines that start with '#' are
// comments; --record starts its file with one that names the format. A replay
// plays the reads at their pace from the first one's moment on.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace vdisplay {

struct RecordedRead {
  int64_t ms = 0;
  std::string bytes;
};

// The comment a recording starts with (with its line end).
extern const char* const kRecordingHeading;

// The bytes as hex, "1B 40 4F", without a line end.
std::string HexBytes(std::string_view bytes);

// The line for one read (with its line end).
std::string RecordingLine(int64_t ms, std::string_view bytes);

// Reads a whole recording into *reads. Returns false, with *error naming the
// first malformed line ("line 3: ..."), when one is.
bool ReadRecording(std::istream& input, std::vector<RecordedRead>* reads, std::string* error);

}  // namespace vdisplay
