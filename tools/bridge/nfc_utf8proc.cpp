#include <utf8proc.h>

#include <cstdlib>

#include "nfc.h"

namespace xelbridge {

std::string ComposedNfc(const std::string& utf8) {
  // With its length given, a NUL inside the text is a character like any
  // other, not its end.
  utf8proc_uint8_t* composed = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                   static_cast<utf8proc_ssize_t>(utf8.size()), &composed,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (length < 0) return utf8;
  std::string result(reinterpret_cast<const char*>(composed), static_cast<size_t>(length));
  std::free(composed);
  return result;
}

}  // namespace xelbridge
