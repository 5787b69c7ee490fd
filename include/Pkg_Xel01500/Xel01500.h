// Pkg_Xel01500: driver for a customer-facing text display on a serial port.
//
// This is the module's one public header: every operation and variable that
// the library exports is declared here, and nothing else is exported.
//
// Two ways in:
//  - Plain C names, for hosts in any language that look them up by name.
//    Texts are zero-terminated Windows-1252 strings (a null pointer is the empty
//    text), Booleans one byte (0 false, anything else true; results are 0 or 1),
//    integers int32_t.
//  - The unit's C++ names in namespace Xel01500, whose exported names carry the
//    unit name and the argument types. Texts are std::string, passed by value.
//
// Calling conventions. They differ only on 32-bit Windows; the 64-bit ABIs
// and Linux have one convention each.
//  - StartDisplay, DisplayEnviaTexto, LimpaDisplay, StopDisplay and
//    FindPackageResource use the convention of a standard Windows DLL
//    (XEL_WINAPI: stdcall on 32-bit Windows, the callee removes the arguments)
//    and are exported undecorated, as hosts in other languages expect: Delphi's
//    stdcall, Visual Basic's Declare and .NET's DllImport default.
//  - The package loader's entry points (Initialize, Finalize,
//    GetPackageInfoTable) and the unit's C++ names use the compiler's default
//    convention (cdecl on 32-bit Windows), as the host's package runtime calls
//    them.
//
// The host calls one operation at a time; the module starts no thread and
// takes no lock. No exception leaves an exported function.
//
// Everything outside namespace Xel01500 is valid C (C99 and later): the plain
// names, the package loader's entry points, FindPackageResource and, through
// Pkg_Xel01500/BemaCD32.h, the display library's names, pointer types and
// result codes. The unit's names need C++.
#pragma once

#include <stdint.h>

#include "Pkg_Xel01500/BemaCD32.h"
#include "Pkg_Xel01500/api.h"
#include "Pkg_Xel01500/package_info.h"

#if defined(XEL01500_BUILDING)
#define XEL01500_API XEL_EXPORT
#else
#define XEL01500_API XEL_IMPORT
#endif

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

// Loads "BemaCD32.dll", binds its entry points and opens the display on Port.
// See Xel01500::StartDisplay.
XEL01500_API uint8_t XEL_WINAPI StartDisplay(int32_t Ignored, const char* Port);

// Sends a text; see Xel01500::DisplayEnviaTexto. Always 1.
XEL01500_API uint8_t XEL_WINAPI DisplayEnviaTexto(const char* Text, int32_t FirstInt,
                                                  int32_t SecondInt, uint8_t Center, int32_t Blink);

// Clears the display; see Xel01500::LimpaDisplay.
XEL01500_API void XEL_WINAPI LimpaDisplay(void);

// Closes the display's port; see Xel01500::StopDisplay.
XEL01500_API int32_t XEL_WINAPI StopDisplay(void);

// Package loader entry points, in the compiler's default convention:
// Initialize runs the initialization of the package's units in table order,
// Finalize their finalization in reverse order, GetPackageInfoTable hands over
// the unit table (see Pkg_Xel01500/package_info.h). A host that links the
// library instead of loading it through its package runtime is its own loader:
// it calls Initialize before the first operation and Finalize after the last.
XEL01500_API void Initialize(void);
XEL01500_API void Finalize(void);
XEL01500_API const PackageInfoTable* GetPackageInfoTable(void);

// The resources the library carries, by name: "SHOWAVI" (an AVI animation) and
// "VERSION" (version information as "Key=Value" lines, Windows-1252). Stores
// the address and size of the bytes and returns 1; returns 0, leaving both
// untouched, for an unknown name or a null argument. The bytes live as long as
// the library is loaded.
XEL01500_API uint8_t XEL_WINAPI FindPackageResource(const char* Name, const void** Data,
                                                    uint32_t* Size);

#ifdef __cplusplus
}  // extern "C"

namespace Xel01500 {

// Held for the host; the module never reads or writes them, except that
// stcdPortaDisp is cleared when the module is finalized, and DisplayChar takes
// its port name from stcdPortaDisp.
XEL01500_API extern int32_t IdTipoDisp;         // 0 at load
XEL01500_API extern std::string stcdPortaDisp;  // display port name, empty at load

// Handle of the last load of "BemaCD32.dll" (a machine word), 0 while none.
XEL01500_API extern uintptr_t ImpFisDLLHandle;

// One variable per entry point of the display library, named and typed as in
// Pkg_Xel01500/BemaCD32.h: empty (null) at load, set by StartDisplay. The host may
// call the display library through them once they are set.
#define XEL01500_DECLARE_ENTRY_POINT(Name, Parameters) XEL01500_API extern bemacd::T##Name Name;
BEMACD_ENTRY_POINTS(XEL01500_DECLARE_ENTRY_POINT)
#undef XEL01500_DECLARE_ENTRY_POINT

// Shows the operator the message for a failed display library call through the
// host's message service: code 0, -1 or -2 gives one message with Extra passed
// along; any other code nothing. Nothing is shown while the host's reporting
// switch (Xel00001::MostraMensagensDisplay) is off.
XEL01500_API void VerificaRetorno(int32_t Code, std::string Extra);

// Loads "BemaCD32.dll" (found next to the module or through the system's usual
// search), resolves its 18 entry points in order into the variables above and
// returns false at the first one missing (earlier ones stay set, later ones
// untouched) or when the library cannot be loaded (ImpFisDLLHandle 0). Then
// opens Port, sets cursor mode 0 and display model 21, reports each of the
// three results through VerificaRetorno and returns true whatever they were.
// Ignored has no effect.
XEL01500_API bool StartDisplay(int32_t Ignored, std::string Port);

// Returns Bematech_CD_FechaPortaSerial's result unchanged, without a message.
// The library stays loaded and the variables keep their values.
XEL01500_API int32_t StopDisplay();

// Sends Text in exactly one way: Blink > 0 blinks it (PiscaTexto); otherwise
// Center writes its first 20 bytes centered on row FirstInt (result not
// checked); otherwise writes it whole at row FirstInt, column SecondInt and
// reports the result through VerificaRetorno. Always true.
XEL01500_API bool DisplayEnviaTexto(std::string Text, int32_t FirstInt, int32_t SecondInt,
                                    bool Center, int32_t Blink);

// Writes Text, uncut, centered on row FirstInt. The result is not checked.
XEL01500_API void CentralizaTexto(std::string Text, int32_t FirstInt);

// Blinks Text Blink times, 500 ms on and off. The result is not checked.
XEL01500_API void PiscaTexto(std::string Text, int32_t Blink);

// Clears the display and reports the result through VerificaRetorno.
XEL01500_API void LimpaDisplay();

// While the entry point an operation needs is empty (before a successful
// StartDisplay, or after one that stopped at a missing name), the operation
// acts as if the display library had answered -1 (port not open): LimpaDisplay
// and plain sends report it ("A porta serial parametrizada para o display não
// foi aberta."), centered and blinking sends do nothing, StopDisplay returns -1.

// Writes Text straight to the serial port named by stcdPortaDisp (e.g. "COM1"
// or "/dev/ttyUSB0"), without the display library: opens it for exclusive use,
// sets 9600 baud, 8 data bits, no parity, one stop bit, writes each byte with
// accented letters folded to plain ones, and closes it. True when every byte
// was written; false when stcdPortaDisp is empty, the port cannot be opened or
// configured, or a write fails or does not get through within one second. No
// message is shown.
XEL01500_API bool DisplayChar(std::string Text);

}  // namespace Xel01500
#endif  // __cplusplus
