/*
 * Keeps a lock-guarded list of registered package names and loads packages through the platform's
 * library loader. A library counts as a package only when it exports Initialize, Finalize and
 * GetPackageInfoTable. Loading runs Initialize, and unloading runs Finalize before closing the
 * library.
 */
#include "host/package_runtime.h"

#include <algorithm>
#include <mutex>

#include "platform/library.h"

namespace rtl {

namespace {
std::mutex modulesLock;
std::vector<std::string>& Modules() {
  // Constructed on first use: packages register from their entry routines,
  // which may run before this library's own static objects.
  static auto* modules = new std::vector<std::string>();
  return *modules;
}
}  // namespace

void RegisterModule(const std::string& name) {
  std::lock_guard<std::mutex> guard(modulesLock);
  Modules().push_back(name);
}

void UnregisterModule(const std::string& name) {
  std::lock_guard<std::mutex> guard(modulesLock);
  auto& modules = Modules();
  // Searches from the back, so a name registered twice loses only its latest entry.
  // std::next(found).base() turns the reverse iterator into a forward one on the same element. An
  // unknown name changes nothing.
  auto found = std::find(modules.rbegin(), modules.rend(), name);
  if (found != modules.rend()) modules.erase(std::next(found).base());
}

std::vector<std::string> RegisteredModules() {
  std::lock_guard<std::mutex> guard(modulesLock);
  // Returns a copy taken under the lock.
  return Modules();
}

uintptr_t LoadPackage(const std::string& path, std::string* error) {
  platform::SystemError failure;
  platform::LibraryHandle library = platform::LoadLibraryByName(path, &failure);
  if (library == 0) {
    if (error != nullptr) *error = failure.text;
    return 0;
  }
  auto* initialize =
      reinterpret_cast<void (*)()>(platform::FindLibrarySymbol(library, "Initialize"));
  bool isPackage = initialize != nullptr &&
                   platform::FindLibrarySymbol(library, "Finalize") != nullptr &&
                   platform::FindLibrarySymbol(library, "GetPackageInfoTable") != nullptr;
  if (!isPackage) {
    if (error != nullptr) *error = path + " is not a package";
    // The library is closed again, so nothing stays loaded.
    platform::UnloadLibrary(library);
    return 0;
  }
  initialize();
  return library;
}

void UnloadPackage(uintptr_t package) {
  if (package == 0) return;
  auto* finalize = reinterpret_cast<void (*)()>(platform::FindLibrarySymbol(package, "Finalize"));
  // A handle without Finalize is still closed.
  if (finalize != nullptr) finalize();
  platform::UnloadLibrary(package);
}

void* FindPackageSymbol(uintptr_t package, const char* name) {
  return platform::FindLibrarySymbol(package, name);
}

}  // namespace rtl
