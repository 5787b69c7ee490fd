#include "platform/library.h"

#include <windows.h>

#include "platform/error.h"

namespace platform {

namespace {
// GetLastError is overwritten by the next system call, so the text is handed
// to the caller at once.
void KeepError(const std::string& subject, SystemError* error) {
  const SystemError failure = LastSystemError(subject);
  if (error != nullptr) *error = failure;
}

// The folder of the DLL or program this code is linked into, with its final
// backslash; empty when Windows cannot say.
std::string OwnFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&OwnFolder), &self)) {
    return "";
  }
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return "";
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// Windows' usual search starts in the program's folder, not in the folder of
// the DLL that asks. A bare file name is therefore first looked for next to
// this DLL (the module finds the display library installed beside it, as its
// ELF build does through its $ORIGIN run path); only when it is not there does
// the usual search run.
std::string PathToLoad(const std::string& fileName) {
  if (fileName.find_first_of("\\/:") != std::string::npos) return fileName;
  std::string folder = OwnFolder();
  if (folder.empty()) return fileName;
  std::string beside = folder + fileName;
  return GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES ? beside : fileName;
}
}  // namespace

LibraryHandle LoadLibraryByName(const std::string& fileName, SystemError* error) {
  // A library for another processor or a damaged file would otherwise make
  // Windows show a dialog and wait for someone to close it, stalling the
  // caller (on a point-of-sale machine, possibly with no one at the screen);
  // with critical errors failed, the load just fails.
  DWORD previousMode = 0;
  BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode);
  HMODULE module = LoadLibraryA(PathToLoad(fileName).c_str());
  if (module == nullptr) KeepError(fileName, error);
  if (modeSet) SetThreadErrorMode(previousMode, nullptr);
  return reinterpret_cast<LibraryHandle>(module);
}

void* FindLibrarySymbol(LibraryHandle handle, const char* name, SystemError* error) {
  if (handle == 0 || name == nullptr) {
    if (error != nullptr) *error = ErrorOf(std::errc::invalid_argument, "no library or no name");
    return nullptr;
  }
  FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
  if (address == nullptr) {
    KeepError(name, error);
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

void UnloadLibrary(LibraryHandle handle) {
  if (handle != 0) FreeLibrary(reinterpret_cast<HMODULE>(handle));
}

LibraryHandle FindLoadedLibrary(const std::string& fileName) {
  HMODULE module = nullptr;
  // Without a folder, GetModuleHandleEx matches the file names of the modules
  // already loaded; without the UNCHANGED flag it counts the reference.
  if (GetModuleHandleExA(0, fileName.c_str(), &module) == FALSE) return 0;
  return reinterpret_cast<LibraryHandle>(module);
}

bool IsLibraryLoaded(const std::string& path) {
  HMODULE module = nullptr;
  // GetModuleHandleEx looks among the modules already loaded and loads none;
  // the reference it would count is not taken.
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, path.c_str(), &module) !=
         FALSE;
}

}  // namespace platform
