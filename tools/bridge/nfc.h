// Unicode's canonical composition (NFC) of the text a point of sale sends, so
// that a letter and its combining accent ("e" and U+0301) become the one
// character the display's code page has ("é"). Written once per system, by a
// library the system keeps: utf8proc on Linux (nfc_utf8proc.cpp),
// NormalizeString on Windows (nfc_windows.cpp); CMake picks the file.
#pragma once

#include <string>

namespace xelbridge {

// utf8 composed to NFC. Text that is not valid UTF-8 comes back unchanged
// (its bad bytes are dealt with where it is converted to the code page).
std::string ComposedNfc(const std::string& utf8);

}  // namespace xelbridge
