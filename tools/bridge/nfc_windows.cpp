/*
 * Composes UTF-8 text to NFC on Windows: converts it to UTF-16, normalizes it with NormalizeString
 * and converts back, returning the input unchanged when any step fails.
 */
#include <windows.h>

#include <string>

#include "nfc.h"

namespace xelbridge {

namespace {

// utf8 as UTF-16; false when it is not valid UTF-8.
bool Wide(const std::string& utf8, std::wstring* wide) {
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  // The first call only measures; MB_ERR_INVALID_CHARS makes invalid UTF-8 fail with 0.
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide->data(),
                             length) == length;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  // A failed measure gives an empty result rather than a negative size.
  std::string utf8(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  }
  return utf8;
}

}  // namespace

std::string ComposedNfc(const std::string& utf8) {
  std::wstring wide;
  if (!Wide(utf8, &wide) || wide.empty()) return utf8;
  const int size = static_cast<int>(wide.size());
  // The first call estimates the length; the text may need another try
  // when the estimate falls short (ERROR_INSUFFICIENT_BUFFER).
  int length = NormalizeString(NormalizationC, wide.data(), size, nullptr, 0);
  // Up to three tries, since each failure only refines the estimate.
  for (int attempt = 0; attempt < 3 && length > 0; ++attempt) {
    std::wstring composed(static_cast<size_t>(length), L'\0');
    const int written = NormalizeString(NormalizationC, wide.data(), size, composed.data(), length);
    if (written > 0) {
      composed.resize(static_cast<size_t>(written));
      return Narrow(composed);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    // On a short buffer NormalizeString returns the negated new estimate, so -written is the size
    // to try next.
    length = -written;
  }
  return utf8;
}

}  // namespace xelbridge
