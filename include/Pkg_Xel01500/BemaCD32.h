// The contract with the display library "BemaCD32.dll": its 18 entry points in
// the order the module resolves them, the call shape of each, and the result
// codes. The module binds to these names at run time; our stand-in display
// library (displaylib/) implements them and is documented here, entry by entry.
//
// Every entry point uses the calling convention of a standard Windows DLL
// (XEL_WINAPI: stdcall on 32-bit Windows, nothing elsewhere) and returns a
// signed 32-bit result code. Texts are zero-terminated Windows-1252 byte
// strings; a null pointer is treated as the empty text. Rows and columns count
// from 1.
//
// Time budget (our stand-in library): no call waits more than 1.0 s, in all,
// on a line that makes no progress (the lock, while another call or the
// library's own threads write; the open; the write; the close). Only a text
// longer than the line carries in that second takes what the wire needs on
// top. A network port's open gets what is left of the call's second.
//
// A display that goes and comes back (our stand-in library): the library
// keeps the screen the host last asked for (rows, cursor, model, a running
// blink, marquee or letter-by-letter text) and a thread of its own, the
// watcher, looks after the port whether or not the host calls:
//  - It notices a display that has gone: a write that fails or does not get
//    through in time, or (on Linux, with no call) the port's name no longer
//    leading to the device that was open (the device or its link removed,
//    the link's owner ended).
//  - It takes the port again when the display returns (on Linux as soon as
//    the system reports the name or the device back, or the port let go by
//    whoever held it; where no event tells, every 500 ms), and first brings
//    the display back to the screen it keeps. Under a stable name
//    (/dev/serial/by-id/..., a link) a display is found again after a replug
//    that gives it a new device.
//  - A link with an owner record beside it (LINK.owner, as xel-vdisplay
//    --link keeps one) is followed only while its owner runs: the terminal
//    number a killed owner leaves behind may be another program's by then.
// Calls never open the port while the display is gone: they answer at once.
//
// What calls answer meanwhile, so that the operator is told what is true and
// nothing once the display is there:
//  - A display that went away after its port was open: 0 (communication
//    error) until it is back; the port still counts as open (FechaPortaSerial
//    answers 1).
//  - A port that could not be had when AbrePortaSerial was called (absent,
//    or held by another party): AbrePortaSerial answers -1 as always, and so
//    do later calls that need the display (the port is not open);
//    FechaPortaSerial answers -1 and gives the name up. The library keeps the
//    name and takes the port as soon as it can be had; from then on calls
//    succeed. A name that waiting cannot mend (not a serial device, a
//    malformed name) is not kept.
//  - In both cases a call with valid arguments still changes the screen the
//    library keeps, and the display shows it when it comes; only the running
//    total of SomaPreco is kept solely when the display took it.
// XelDisplay_GetStatus (display_status.h) tells which of these holds.
//
// Valid C and C++: C gets the macros and the pointer types, C++ the same and
// namespace bemacd besides.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Pkg_Xel01500/api.h"

// Result codes. The module reports 0, -1 and -2 to the operator; any other
// value passes unreported.
#define BEMACD_SUCCESS 1
#define BEMACD_COMMUNICATION_ERROR 0   // a write failed or timed out
#define BEMACD_PORT_NOT_OPEN (-1)      // the serial port is not open
#define BEMACD_INVALID_PARAMETER (-2)  // an argument is out of range

// The library's file name, exactly as the module asks the system for it.
#define BEMACD_LIBRARY_FILE_NAME "BemaCD32.dll"

// BEMACD_ENTRY_POINTS(X) calls X(Name, Parameters) once per entry point, in
// the order of resolution. It is the one list that the types below, the
// module's variables and its resolution loop are all made from.
//
//  1 Bematech_CD_FechaPortaSerial()
//      Stops any running effect and closes the port. 1, or -1 if none is open.
//  2 Bematech_CD_LimpaDisplay()
//      Clears the screen and puts the cursor home.
//  3 Bematech_CD_ApagaCursor()
//      Hides the cursor.
//  4 Bematech_CD_MostraCursor()
//      Shows the cursor.
//  5 Bematech_CD_EnviaTexto(Text, Row, Column)
//      Writes Text at Row, Column; what does not fit on the screen from there
//      is cut. Row 1..rows, Column 1..columns, else -2.
//  6 Bematech_CD_PassaTexto(Text, Row, IntervalMs)
//      Marquee: Row is cleared, then Text enters it from the right and scrolls
//      one column every IntervalMs (10..10000) until it has left on the left.
//      Returns at once; the library finishes the effect in the background.
//  7 Bematech_CD_PiscaTexto(Text, Times, IntervalMs)
//      Clears the screen, shows Text from row 1, column 1 and blinks it Times
//      times (1..1000), IntervalMs (50..12700, rounded to a multiple of 50, the
//      display's blink step) on and IntervalMs off. Returns at once.
//  8 Bematech_CD_CentralizaTexto(Text, Row)
//      Writes Row with Text centered and padded with spaces to the full width;
//      a longer text is cut to the width.
//  9 Bematech_CD_FixaPreco(Description, Price, Row)
//      Writes Row with Description from the left and Price (a text such as
//      "12,50") right-aligned, the description cut to leave one space before it.
// 10 Bematech_CD_LetraALetra(Text, Row, IntervalMs)
//      Writes Text on Row from column 1, one letter every IntervalMs
//      (10..10000). Returns at once.
// 11 Bematech_CD_SomaPreco(Cents, Row)
//      Adds Cents (negative for a cancelled item) to the running total, which
//      starts at 0 when the port opens, and writes Row as "TOTAL" with the total
//      right-aligned as "R$ 1.234,56". A total beyond +-999,999.99 (the most
//      that fits beside "TOTAL" on 20 columns): -2. The total is kept only when
//      the display took the row.
// 12 Bematech_CD_MoveCursor(Direction)
//      Moves the cursor one place: 0 left, 1 right, 2 up, 3 down.
// 13 Bematech_CD_MoveTexto(Row, Columns)
//      Shifts what the library last wrote on Row by Columns places, to the right
//      for positive, to the left for negative, filling with spaces.
//      |Columns| <= columns.
// 14 Bematech_CD_ModoCursor(Mode)
//      0 hides the cursor, 1 shows it.
// 15 Bematech_CD_AbrePortaSerial(Port)
//      Opens the port by name ("COM1", "/dev/ttyUSB0", ...) for exclusive use
//      at the set baud rate, 8 data bits, no parity, one stop bit, and
//      initializes the display. Empty or null name: -2; the port cannot be
//      opened or is held by another party: -1 (our stand-in keeps the name
//      and takes the port when it can be had, see above). A port already open
//      is closed first.
// 16 Bematech_CD_PosicionaCursor(Row, Column)
//      Moves the cursor to Row, Column.
// 17 Bematech_CD_ConfiguraModelo(Model)
//      Selects a display profile (rows, columns, code table) by model number.
//      Model 21 is a 2x20 display with code table PC850; 20 (PC437), 22
//      (PC860) and 23 (Windows-1252) are 2x20 as well. Texts are shown in the
//      profile's code table, a letter the table lacks as its plain letter.
//      Unknown model: -2.
// 18 Bematech_CD_SetBaudRate(Baud)
//      Sets the baud rate (1200, 2400, 4800, 9600, 19200, 38400, 57600 or
//      115200) for the open port, if any, and for later opens. Default 9600.
//
// Every entry point that needs the display answers -1 while no port is open
// (after checking its arguments: -2 comes first, and nothing is sent). Any
// call with valid arguments first stops a running effect.
#define BEMACD_ENTRY_POINTS(X)                                                        \
  X(Bematech_CD_FechaPortaSerial, (void))                                             \
  X(Bematech_CD_LimpaDisplay, (void))                                                 \
  X(Bematech_CD_ApagaCursor, (void))                                                  \
  X(Bematech_CD_MostraCursor, (void))                                                 \
  X(Bematech_CD_EnviaTexto, (const char* Text, int32_t Row, int32_t Column))          \
  X(Bematech_CD_PassaTexto, (const char* Text, int32_t Row, int32_t IntervalMs))      \
  X(Bematech_CD_PiscaTexto, (const char* Text, int32_t Times, int32_t IntervalMs))    \
  X(Bematech_CD_CentralizaTexto, (const char* Text, int32_t Row))                     \
  X(Bematech_CD_FixaPreco, (const char* Description, const char* Price, int32_t Row)) \
  X(Bematech_CD_LetraALetra, (const char* Text, int32_t Row, int32_t IntervalMs))     \
  X(Bematech_CD_SomaPreco, (int32_t Cents, int32_t Row))                              \
  X(Bematech_CD_MoveCursor, (int32_t Direction))                                      \
  X(Bematech_CD_MoveTexto, (int32_t Row, int32_t Columns))                            \
  X(Bematech_CD_ModoCursor, (int32_t Mode))                                           \
  X(Bematech_CD_AbrePortaSerial, (const char* Port))                                  \
  X(Bematech_CD_PosicionaCursor, (int32_t Row, int32_t Column))                       \
  X(Bematech_CD_ConfiguraModelo, (int32_t Model))                                     \
  X(Bematech_CD_SetBaudRate, (int32_t Baud))

// One pointer type per entry point, named T<Name>: for example
// TBematech_CD_EnviaTexto is int32_t (XEL_WINAPI*)(const char*, int32_t, int32_t).
#define BEMACD_DECLARE_TYPE(Name, Parameters) typedef int32_t(XEL_WINAPI* T##Name) Parameters;
BEMACD_ENTRY_POINTS(BEMACD_DECLARE_TYPE)
#undef BEMACD_DECLARE_TYPE

// The names as texts, for a list in the order of resolution:
//   static const char* const names[] = {BEMACD_ENTRY_POINTS(BEMACD_ENTRY_POINT_NAME)};
#define BEMACD_ENTRY_POINT_NAME(Name, Parameters) #Name,
#define BEMACD_ENTRY_POINT_COUNT 18

#ifdef __cplusplus
namespace bemacd {

// The result codes, the file name and the pointer types above, in the
// namespace.
inline constexpr int32_t kSuccess = BEMACD_SUCCESS;
inline constexpr int32_t kCommunicationError = BEMACD_COMMUNICATION_ERROR;
inline constexpr int32_t kPortNotOpen = BEMACD_PORT_NOT_OPEN;
inline constexpr int32_t kInvalidParameter = BEMACD_INVALID_PARAMETER;
inline constexpr const char* kLibraryFileName = BEMACD_LIBRARY_FILE_NAME;

// Whether a result code is one of the three failures the module reports.
inline constexpr bool IsFailureCode(int32_t code) {
  return code == kCommunicationError || code == kPortNotOpen || code == kInvalidParameter;
}

// What a result code means, in English words for tools and logs: "success",
// "communication error", "port not open" or "invalid parameter"; nullptr for
// any other value (one the module passes unreported). The operator's
// messages for the failures are the module's own, in Portuguese.
inline constexpr const char* ResultName(int32_t code) {
  switch (code) {
    case kSuccess:
      return "success";
    case kCommunicationError:
      return "communication error";
    case kPortNotOpen:
      return "port not open";
    case kInvalidParameter:
      return "invalid parameter";
    default:
      return nullptr;
  }
}

#define BEMACD_USE_TYPE(Name, Parameters) using ::T##Name;
BEMACD_ENTRY_POINTS(BEMACD_USE_TYPE)
#undef BEMACD_USE_TYPE

// The names in the order of resolution.
inline constexpr const char* kEntryPointNames[] = {BEMACD_ENTRY_POINTS(BEMACD_ENTRY_POINT_NAME)};
inline constexpr size_t kEntryPointCount = sizeof(kEntryPointNames) / sizeof(kEntryPointNames[0]);
static_assert(kEntryPointCount == BEMACD_ENTRY_POINT_COUNT);

}  // namespace bemacd
#endif  // __cplusplus
