// Export, import and calling-convention macros shared by every library of the
// project (the package, the host's packages and the display library). It is
// the only header outside platform/ that looks at the operating system, so
// the other public headers stay free of it. Valid C and C++.
#pragma once

#if defined(_WIN32)
#define XEL_EXPORT __declspec(dllexport)
#define XEL_IMPORT __declspec(dllimport)
// The calling convention of a standard Windows DLL (stdcall on 32-bit x86;
// the 64-bit ABI has only one convention and the compiler ignores it there).
#define XEL_WINAPI __stdcall
#else
#define XEL_EXPORT __attribute__((visibility("default")))
#define XEL_IMPORT
#define XEL_WINAPI
#endif
