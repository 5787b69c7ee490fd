// Stand-in for the host's package runtime (_rtl): what a point-of-sale host
// uses to load its plug-in packages, and what a package registers itself with.
//
// A package is a shared library that exports Initialize, Finalize and
// GetPackageInfoTable. Loading one opens the library (its entry routine
// registers it here), then runs Initialize; unloading runs Finalize, then
// closes the library (its entry routine unregisters it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pkg_Xel01500/api.h"
#include "Pkg_Xel01500/package_info.h"

#if defined(XEL_RTL_BUILDING)
#define XEL_RTL_API XEL_EXPORT
#else
#define XEL_RTL_API XEL_IMPORT
#endif

namespace rtl {

// Called from a package's load and unload entry routine.
XEL_RTL_API void RegisterModule(const std::string& name);
XEL_RTL_API void UnregisterModule(const std::string& name);

// Names of the packages registered now, in order of registration.
XEL_RTL_API std::vector<std::string> RegisteredModules();

// Loads a package by path or file name and initializes it. Returns its handle,
// or 0 with *error (if given) saying why: the library could not be opened or
// is not a package (no GetPackageInfoTable, Initialize or Finalize).
XEL_RTL_API uintptr_t LoadPackage(const std::string& path, std::string* error = nullptr);

// Finalizes a package loaded by LoadPackage and closes it; nothing for 0.
XEL_RTL_API void UnloadPackage(uintptr_t package);

// Looks a name up in a loaded package; null when it is not exported.
XEL_RTL_API void* FindPackageSymbol(uintptr_t package, const char* name);

}  // namespace rtl
