#include "platform/process.h"

#include <windows.h>

namespace platform {

bool ProcessIsEnding() {
  // ntdll says so while it detaches the libraries of an ending process; it
  // has done so since Windows XP, and a system without it is taken as never
  // ending, which only costs the clean-up a wait.
  using ShutdownInProgress = BOOLEAN(WINAPI*)();
  static const auto inProgress = reinterpret_cast<ShutdownInProgress>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress")));
  return inProgress != nullptr && inProgress() != FALSE;
}

bool RaiseDescriptorLimit(uint64_t* limit, SystemError*) {
  *limit = 0;
  return true;
}

}  // namespace platform
