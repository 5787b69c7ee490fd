#include "platform/library.h"

#include <dlfcn.h>
#include <unistd.h>

namespace platform {

namespace {
// dlerror() is consumed by reading it, so the text is kept for the caller.
thread_local std::string lastError;

void KeepError() {
  const char* text = dlerror();
  lastError = text != nullptr ? text : "";
}

// The folder of the library (or program) this code is linked into, with a
// trailing "/"; empty if it cannot be told.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KeepError), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
}  // namespace

LibraryHandle LoadLibraryByName(const std::string& fileName) {
  // RTLD_NOW finds missing symbols of the library itself at load, not at the
  // first call into it.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) return reinterpret_cast<LibraryHandle>(handle);
  KeepError();
  // The usual search finds a bare name beside the caller through the caller's
  // $ORIGIN run path, but only when the caller itself calls dlopen: a tool
  // that wraps dlopen (AddressSanitizer does) becomes the caller, and its run
  // path is searched instead. So look beside this library explicitly.
  const std::string beside = fileName.find('/') == std::string::npos ? OwnFolder() + fileName : "";
  if (!beside.empty() && beside != fileName && access(beside.c_str(), F_OK) == 0) {
    handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) KeepError();
  }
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
