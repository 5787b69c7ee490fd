// What our stand-in display library knows of its display, for hosts and tools
// that want to show it (the host command line, the browser bridge). It is an
// export of the stand-in beside the 18 entry points of BemaCD32.h, not part of
// the contract: a display vendor's library lacks it, so look it up by name
// (XEL_DISPLAY_STATUS_FUNCTION) in the library the module loaded and do
// without it when it is missing.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "Pkg_Xel01500/api.h"

// The display's state.
#define XEL_DISPLAY_CLOSED 0   // no port is open or asked for
#define XEL_DISPLAY_PRESENT 1  // the port is open and takes what is written
#define XEL_DISPLAY_AWAY 2     // it was present and has gone; taken back when it returns
#define XEL_DISPLAY_ABSENT 3   // not there since its port was asked for; taken when it appears
#define XEL_DISPLAY_REFUSED 4  // its name cannot be opened, and waiting will not mend it

#define XEL_DISPLAY_TEXT_SIZE 256
#define XEL_DISPLAY_MAX_ROWS 4
#define XEL_DISPLAY_MAX_COLUMNS 40

typedef struct XelDisplayStatus {
  int32_t state;     // one of XEL_DISPLAY_*
  uint32_t changes;  // counts every change of state or screen since the library was loaded
  int32_t rows;      // the profile's size; 0 while no port is open
  int32_t columns;
  char port[XEL_DISPLAY_TEXT_SIZE];    // the port's name as asked for, cut to fit
  char reason[XEL_DISPLAY_TEXT_SIZE];  // why it is away, absent or refused (the system's
                                       // words); empty otherwise
  // What the display shows as the library last wrote it, one zero-terminated
  // Windows-1252 row each (the blink's text while a blink runs).
  char screen[XEL_DISPLAY_MAX_ROWS][XEL_DISPLAY_MAX_COLUMNS + 1];
} XelDisplayStatus;

// XelDisplay_GetStatus(status): fills *status. Returns 1, or -2 when status
// is null. Safe from any thread; waits for no display.
#define XEL_DISPLAY_STATUS_FUNCTION "XelDisplay_GetStatus"
typedef int32_t(XEL_WINAPI* TXelDisplay_GetStatus)(XelDisplayStatus* status);
