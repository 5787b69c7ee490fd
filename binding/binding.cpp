// Binding to the display library, start and stop, and the text operations.
#include <cstring>

#include "Pkg_Xel01500/Xel01500.h"
#include "binding/text_output.h"
#include "platform/library.h"

namespace Xel01500 {

uintptr_t ImpFisDLLHandle = 0;

#define XEL01500_DEFINE_ENTRY_POINT(Name, Parameters) bemacd::T##Name Name = nullptr;
BEMACD_ENTRY_POINTS(XEL01500_DEFINE_ENTRY_POINT)
#undef XEL01500_DEFINE_ENTRY_POINT

namespace {

// Each entry point's name with the way to store its address in its variable,
// in the order of resolution.
struct EntryPointSlot {
  const char* name;
  void (*store)(void* address);
};

#define XEL01500_SLOT(Name, Parameters) \
  {#Name, [](void* address) { Name = reinterpret_cast<bemacd::T##Name>(address); }},
constexpr EntryPointSlot kSlots[] = {BEMACD_ENTRY_POINTS(XEL01500_SLOT)};
#undef XEL01500_SLOT
static_assert(std::size(kSlots) == bemacd::kEntryPointCount);

// Centered output in DisplayEnviaTexto is cut to one display line.
constexpr std::size_t kCenteredTextLimit = 20;

// PiscaTexto blinks at this pace: milliseconds on, then as many off.
constexpr int32_t kBlinkIntervalMs = 500;

// Only failures have anything to report, so a success costs just the test.
void CheckResult(int32_t result) {
  if (bemacd::IsFailureCode(result)) VerificaRetorno(result, std::string());
}

void BlinkText(const char* text, int32_t times) {
  if (Bematech_CD_PiscaTexto != nullptr) Bematech_CD_PiscaTexto(text, times, kBlinkIntervalMs);
}

}  // namespace

bool StartDisplay(int32_t /*Ignored*/, std::string Port) {
  try {
    ImpFisDLLHandle = 0;
    ImpFisDLLHandle = platform::LoadLibraryByName(bemacd::kLibraryFileName);
    if (ImpFisDLLHandle == 0) return false;
    for (const EntryPointSlot& slot : kSlots) {
      void* address = platform::FindLibrarySymbol(ImpFisDLLHandle, slot.name);
      slot.store(address);
      if (address == nullptr) return false;
    }
    CheckResult(Bematech_CD_AbrePortaSerial(Port.c_str()));
    CheckResult(Bematech_CD_ModoCursor(0));
    CheckResult(Bematech_CD_ConfiguraModelo(21));
    return true;
  } catch (...) {
    return false;
  }
}

int32_t StopDisplay() {
  if (Bematech_CD_FechaPortaSerial == nullptr) return bemacd::kPortNotOpen;
  return Bematech_CD_FechaPortaSerial();
}

void SendText(const char* Text, int32_t FirstInt, int32_t SecondInt, bool Center, int32_t Blink) {
  if (Blink > 0) {
    BlinkText(Text, Blink);
  } else if (Center) {
    if (Bematech_CD_CentralizaTexto == nullptr) return;
    char cut[kCenteredTextLimit + 1];
    std::size_t size = strnlen(Text, kCenteredTextLimit);
    std::memcpy(cut, Text, size);
    cut[size] = '\0';
    Bematech_CD_CentralizaTexto(cut, FirstInt);
  } else {
    CheckResult(Bematech_CD_EnviaTexto != nullptr
                    ? Bematech_CD_EnviaTexto(Text, FirstInt, SecondInt)
                    : bemacd::kPortNotOpen);
  }
}

bool DisplayEnviaTexto(std::string Text, int32_t FirstInt, int32_t SecondInt, bool Center,
                       int32_t Blink) {
  SendText(Text.c_str(), FirstInt, SecondInt, Center, Blink);
  return true;
}

void CentralizaTexto(std::string Text, int32_t FirstInt) {
  if (Bematech_CD_CentralizaTexto != nullptr) Bematech_CD_CentralizaTexto(Text.c_str(), FirstInt);
}

void PiscaTexto(std::string Text, int32_t Blink) { BlinkText(Text.c_str(), Blink); }

void LimpaDisplay() {
  CheckResult(Bematech_CD_LimpaDisplay != nullptr ? Bematech_CD_LimpaDisplay()
                                                  : bemacd::kPortNotOpen);
}

}  // namespace Xel01500
