#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

// dlerror() is consumed by reading it, so the text is handed to the caller at
// once.
void KeepError(SystemError* error) {
  const char* text = dlerror();
  if (error != nullptr) *error = {std::error_code(), text != nullptr ? text : "unknown error"};
}

// The folder of the library (or program) this code is linked into, with a
// trailing "/"; empty if it cannot be told.
std::string OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

LibraryHandle LoadLibraryByName(const std::string& fileName, SystemError* error) {
  // RTLD_NOW finds missing symbols of the library itself at load, not at the
  // first call into it.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) return reinterpret_cast<LibraryHandle>(handle);
  KeepError(error);
  // The usual search finds a bare name beside the caller through the caller's
  // $ORIGIN run path, but only when the caller itself calls dlopen: a tool
  // that wraps dlopen (AddressSanitizer does) becomes the caller, and its run
  // path is searched instead. So look beside this library explicitly.
  const std::string beside = fileName.find('/') == std::string::npos ? OwnFolder() + fileName : "";
  if (!beside.empty() && beside != fileName && access(beside.c_str(), F_OK) == 0) {
    handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) KeepError(error);
  }
  return reinterpret_cast<LibraryHandle>(handle);
}

void* FindLibrarySymbol(LibraryHandle handle, const char* name, SystemError* error) {
  if (handle == 0 || name == nullptr) {
    if (error != nullptr) *error = ErrorOf(std::errc::invalid_argument, "no library or no name");
    return nullptr;
  }
  dlerror();
  void* address = dlsym(reinterpret_cast<void*>(handle), name);
  if (address == nullptr) KeepError(error);
  return address;
}

void UnloadLibrary(LibraryHandle handle) {
  if (handle != 0) dlclose(reinterpret_cast<void*>(handle));
}

LibraryHandle FindLoadedLibrary(const std::string& fileName) {
  struct Search {
    const std::string* fileName;
    std::string path;
  } search{&fileName, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* search = static_cast<Search*>(data);
        const char* path = info->dlpi_name;
        if (path == nullptr) return 0;
        const char* slash = std::strrchr(path, '/');
        if (*search->fileName != (slash != nullptr ? slash + 1 : path)) return 0;
        search->path = path;
        return 1;
      },
      &search);
  if (search.path.empty()) return 0;
  return reinterpret_cast<LibraryHandle>(
      dlopen(search.path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD));
}

bool IsLibraryLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD still counts a load when it finds one; give it back.
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

}  // namespace platform
