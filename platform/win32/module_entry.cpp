#include "platform/module_entry.h"

#include <windows.h>

// The library's load and unload entry routine.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      platform::ModuleAttached();
      break;
    case DLL_PROCESS_DETACH:
      // reserved is non-null when the whole process is ending: its other
      // threads are already gone, possibly while holding the package
      // runtime's lock, and the registry dies with the process anyway, so
      // unregistering could only hang. Windows asks DLLs to skip clean-up then.
      if (reserved == nullptr) platform::ModuleDetached();
      break;
    default:
      break;
  }
  return TRUE;
}
