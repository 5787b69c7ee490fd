// The text operations' common core, shared by the unit's C++ names and the
// plain C names so that neither has to copy the text.
#pragma once

#include <cstdint>

namespace Xel01500 {

// DisplayEnviaTexto on a zero-terminated text (never null). Allocates nothing
// and throws nothing.
void SendText(const char* Text, int32_t FirstInt, int32_t SecondInt, bool Center, int32_t Blink);

}  // namespace Xel01500
