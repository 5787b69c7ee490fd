// How a host reaches the display driver package once it has loaded it: every
// export, plain and unit-qualified, looked up by its exported name and typed.
// The unit-qualified names carry the unit name and the argument types, as the
// C++ compiler decorates them (the Itanium C++ ABI, used by GCC and Clang on
// Linux and by MinGW on Windows).
#pragma once

#include <cstdint>
#include <string>

#include "Pkg_Xel01500/Xel01500.h"

struct Xel01500Imports {
  // Plain names, in the calling convention of a standard Windows DLL.
  uint8_t(XEL_WINAPI* StartDisplay)(int32_t, const char*) = nullptr;
  uint8_t(XEL_WINAPI* DisplayEnviaTexto)(const char*, int32_t, int32_t, uint8_t, int32_t) = nullptr;
  void(XEL_WINAPI* LimpaDisplay)() = nullptr;
  int32_t(XEL_WINAPI* StopDisplay)() = nullptr;
  uint8_t(XEL_WINAPI* FindPackageResource)(const char*, const void**, uint32_t*) = nullptr;

  // Unit operations.
  struct Unit {
    bool (*StartDisplay)(int32_t, std::string) = nullptr;
    int32_t (*StopDisplay)() = nullptr;
    bool (*DisplayEnviaTexto)(std::string, int32_t, int32_t, bool, int32_t) = nullptr;
    void (*CentralizaTexto)(std::string, int32_t) = nullptr;
    void (*PiscaTexto)(std::string, int32_t) = nullptr;
    void (*LimpaDisplay)() = nullptr;
    bool (*DisplayChar)(std::string) = nullptr;
    void (*VerificaRetorno)(int32_t, std::string) = nullptr;

    // Unit variables.
    int32_t* IdTipoDisp = nullptr;
    std::string* stcdPortaDisp = nullptr;
    uintptr_t* ImpFisDLLHandle = nullptr;
#define XEL01500_IMPORT_ENTRY_POINT(Name, Parameters) bemacd::T##Name* Name = nullptr;
    BEMACD_ENTRY_POINTS(XEL01500_IMPORT_ENTRY_POINT)
#undef XEL01500_IMPORT_ENTRY_POINT
  } unit;

  // The address of entry-point variable i (in resolution order), as a generic
  // pointer slot, for hosts that go through them by index.
  void** EntryPointVariable(std::size_t index) const;
};

// Looks every export up in a package loaded by rtl::LoadPackage (or any
// handle the platform's library loader gave). Returns false, naming the first
// missing export in *missing (if given), when one is not found.
bool BindXel01500(uintptr_t package, Xel01500Imports& imports, std::string* missing = nullptr);
