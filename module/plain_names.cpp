// The operations under plain C names, for hosts that look them up by name, in
// the calling convention of a standard Windows DLL (XEL_WINAPI).
#include "Pkg_Xel01500/Xel01500.h"
#include "binding/text_output.h"

namespace {

std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

extern "C" {

uint8_t XEL_WINAPI StartDisplay(int32_t Ignored, const char* Port) {
  try {
    return Xel01500::StartDisplay(Ignored, TextOf(Port)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

uint8_t XEL_WINAPI DisplayEnviaTexto(const char* Text, int32_t FirstInt, int32_t SecondInt,
                                     uint8_t Center, int32_t Blink) {
  Xel01500::SendText(Text != nullptr ? Text : "", FirstInt, SecondInt, Center != 0, Blink);
  return 1;
}

void XEL_WINAPI LimpaDisplay(void) { Xel01500::LimpaDisplay(); }

int32_t XEL_WINAPI StopDisplay(void) { return Xel01500::StopDisplay(); }

}  // extern "C"
