// Loading shared libraries at run time.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A loaded library as the operating system identifies it (a machine word);
// 0 means none.
using LibraryHandle = uintptr_t;

// Loads a library by file name through the system's usual search. Returns its
// handle, or 0 when it cannot be found or loaded (LastLibraryError says why).
// Each successful load counts once; only UnloadLibrary releases it.
LibraryHandle LoadLibraryByName(const std::string& fileName);

// Looks Name up in a loaded library. Returns its address, or null when the
// library does not export it or handle is 0.
void* FindLibrarySymbol(LibraryHandle handle, const char* name);

// Releases one load of a library; does nothing for 0.
void UnloadLibrary(LibraryHandle handle);

// The system's explanation of the last failed load or look-up on this thread,
// or the empty text.
std::string LastLibraryError();

}  // namespace platform
