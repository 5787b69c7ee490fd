// Loading shared libraries at run time.
//
// A failure's explanation goes where the caller asks for it, never into state
// of this layer: a thread-local text with a destructor would make the C
// runtime keep whatever library links this code mapped after it is closed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace platform {

// A loaded library as the operating system identifies it (a machine word);
// 0 means none.
using LibraryHandle = uintptr_t;

// Loads a library by file name through the system's usual search; a bare file
// name is also looked for beside the library (or program) this code is linked
// into. Returns its handle, or 0 when it cannot be found or loaded, with the
// system's explanation in *error if error is given (POSIX systems explain in
// words only, dlerror's: the code is then empty). Each successful load counts
// once; only UnloadLibrary releases it.
LibraryHandle LoadLibraryByName(const std::string& fileName, SystemError* error = nullptr);

// Looks name up in a loaded library. Returns its address, or null when the
// library does not export it or handle is 0 (with the explanation in *error
// if error is given).
void* FindLibrarySymbol(LibraryHandle handle, const char* name, SystemError* error = nullptr);

// Releases one load of a library; does nothing for 0.
void UnloadLibrary(LibraryHandle handle);

// The library of that file name (no folder) that this process has already
// loaded, wherever it was loaded from; loads nothing. Returns its handle,
// counted as one more load (UnloadLibrary releases it), or 0 when none is
// loaded.
LibraryHandle FindLoadedLibrary(const std::string& fileName);

// Whether the library at path (as it was loaded) is mapped in this process
// now. Loads nothing.
bool IsLibraryLoaded(const std::string& path);

}  // namespace platform
