// The text Windows gives for a system error code, shared by the Win32 platform
// files so that every recorded failure reads the same way.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// The system's message for code on one line, without the trailing period and
// line break FormatMessage adds (the way strerror words errno), or "error N"
// when the system has no text for it.
inline std::string SystemErrorText(DWORD code) {
  char buffer[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace platform::win32
