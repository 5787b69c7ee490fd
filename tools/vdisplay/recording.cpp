/*
 * Formats and parses the text lines of a recording. HexBytes and RecordingLine write one read, and
 * ReadRecording splits a stream into lines, skips comments, parses each line with ParseLine and
 * rejects moments that go backwards.
 */
#include "recording.h"

namespace vdisplay {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One line of a recording. False when it is malformed.
bool ParseLine(const std::string& line, RecordedRead* read) {
  size_t i = 0;
  int64_t ms = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    // Checked before each digit, so ms stays below about 10^13, well inside int64_t.
    if (ms > 1'000'000'000'000) return false;
    ms = ms * 10 + (line[i++] - '0');
  }
  if (i == 0) return false;
  read->ms = ms;
  read->bytes.clear();
  while (i < line.size()) {
    // Each byte must be one blank plus two hex digits; a trailing blank or a lone digit fails.
    if (line[i] != ' ' || i + 3 > line.size()) return false;
    const int high = HexDigit(line[i + 1]);
    const int low = HexDigit(line[i + 2]);
    if (high < 0 || low < 0) return false;
    read->bytes += static_cast<char>(high * 16 + low);
    i += 3;
  }
  // A moment with no bytes, such as "12", counts as malformed.
  return !read->bytes.empty();
}

}  // namespace

const char* const kRecordingHeading =
    "# xel-vdisplay recording: per read, milliseconds since the start, then the bytes in hex\n";

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (i > 0) hex += ' ';
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

std::string RecordingLine(int64_t ms, std::string_view bytes) {
  return std::to_string(ms) + " " + HexBytes(bytes) + "\n";
}

bool ReadRecording(std::istream& input, std::vector<RecordedRead>* reads, std::string* error) {
  int number = 0;
  for (std::string line; std::getline(input, line);) {
    // Comment and blank lines are counted too, so errors name the file's own line numbers.
    ++number;
    // Accepts files with CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    RecordedRead read;
    if (!ParseLine(line, &read)) {
      *error =
          "line " + std::to_string(number) + ": expected MS and bytes in hex, e.g. \"12 1B 40\"";
      return false;
    }
    // Equal moments pass. *reads is appended to and never cleared, so the first new read is also
    // compared with reads held before the call.
    if (!reads->empty() && read.ms < reads->back().ms) {
      *error = "line " + std::to_string(number) + ": goes back in time";
      return false;
    }
    reads->push_back(std::move(read));
  }
  return true;
}

}  // namespace vdisplay
