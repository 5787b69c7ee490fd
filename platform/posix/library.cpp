#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

namespace {
// dlerror() is consumed by reading it, so the text is kept for the caller.
thread_local std::string lastError;

void KeepError() {
  const char* text = dlerror();
  lastError = text != nullptr ? text : "";
}
}  // namespace

LibraryHandle LoadLibraryByName(const std::string& fileName) {
  // RTLD_NOW finds missing symbols of the library itself at load, not at the
  // first call into it.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) KeepError();
  return reinterpret_cast<LibraryHandle>(handle);
}

void* FindLibrarySymbol(LibraryHandle handle, const char* name) {
  if (handle == 0 || name == nullptr) return nullptr;
  dlerror();
  void* address = dlsym(reinterpret_cast<void*>(handle), name);
  if (address == nullptr) KeepError();
  return address;
}

void UnloadLibrary(LibraryHandle handle) {
  if (handle != 0) dlclose(reinterpret_cast<void*>(handle));
}

std::string LastLibraryError() { return lastError; }

}  // namespace platform
