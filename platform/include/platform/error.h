// How every call of the platform layer reports a failure: a SystemError,
// the code with its category and the words for it, recorded where the
// failure happened. A call that can fail returns false (or an empty result)
// and keeps its SystemError where the caller reads it: LastError() of the
// object it belongs to, or an out-parameter of a free function.
//
// Codes compare equal to std::errc conditions the same way on every system:
// errno values through std::system_category on POSIX systems, and Win32 and
// Winsock codes through SystemCategory(), whose one table
// (platform/win32/error.cpp) says which portable condition each stands for.
// Ask what kind of failure it was with code == std::errc::...
#pragma once

#include <string>
#include <system_error>

namespace platform {

struct SystemError {
  std::error_code code;
  std::string text;  // the system's words, or ours for a condition of our own
};

// The category of the system's own codes: errno on POSIX systems,
// GetLastError and WSAGetLastError on Windows.
const std::error_category& SystemCategory();

// An error of the system's, by its number (errno, GetLastError or
// WSAGetLastError), with the system's text for it.
SystemError SystemErrorOf(int number);

// The last error of the calling thread: errno, or GetLastError on Windows.
SystemError LastSystemError();

// The same, its text led by what failed ("tcgetattr: Input/output error").
inline SystemError LastSystemError(const std::string& what) {
  SystemError error = LastSystemError();
  error.text = what + ": " + error.text;
  return error;
}

// An error of our own, of a kind every system knows, with why.
inline SystemError ErrorOf(std::errc kind, std::string why) {
  return {std::make_error_code(kind), std::move(why)};
}

// The one error of a call on a port, connection or descriptor that is not
// open, on every system.
inline SystemError NotOpenError() {
  return ErrorOf(std::errc::bad_file_descriptor, "the port is not open");
}

}  // namespace platform
