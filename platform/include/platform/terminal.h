// Terminals as the tools set them up (POSIX systems only: the tools are
// POSIX's): the line of a pseudo-terminal that stands in for a serial port,
// the exclusive-use flag a client left behind, and the size of the
// operator's terminal.
#pragma once

#include <string>

#include "platform/error.h"

namespace platform {

// Makes the terminal line on fd what a serial port that nobody has
// configured yet would be for a display: raw bytes (no echo, no line editing,
// no output processing) at 9600 baud, 8 data bits, no parity, one stop bit,
// receiver on and modem lines ignored. Returns false, with *error (if given)
// saying why, when the system refuses.
bool MakeLineRaw(int fd, SystemError* error);

// Makes reads and writes on fd return at once instead of waiting. Returns
// false, with *error (if given) saying why, when the system refuses.
bool MakeNonBlocking(int fd, SystemError* error);

// A client that dies while it holds a port for exclusive use (TIOCEXCL)
// leaves the terminal's exclusive flag behind. A real serial port drops it
// with its last close; a pseudo-terminal whose device side someone keeps
// open never has one. Well-behaved clients (the module, the display library)
// hold the port's lock (flock) for as long as they set the flag, so a flag
// without a lock on the device is left over: this drops it (TIOCNXCL).
// fd is a descriptor of the device side. Returns whether a flag was dropped;
// false also when there was none, the device is locked, or the system cannot
// tell.
bool ReleaseAbandonedExclusiveUse(int fd);

// The size of the terminal on fd in characters: *columns and *rows. Returns
// false, with both 0, when fd is no terminal or its size cannot be told.
bool TerminalSize(int fd, int* columns, int* rows);

}  // namespace platform
