// The owner records beside port names (LINK.owner, see
// tools/vdisplay/link.h): a program that makes a symbolic link to its
// device keeps a record beside it locked (flock) for as long as it runs, so
// that a link left behind by a program that was killed can be told from one
// in use. The kernel drops the lock however the owner ends; the device number
// the link names may by then be another program's terminal.
#pragma once

#include <string>

namespace platform {

// 0 when path (a system path) leads to its device through links whose owners
// run and whose records name where the link points (or that have no record);
// ENOENT when a link on the way has a record whose owner has ended, or one
// that does not (yet) name where the link points. Serial devices call it
// right after opening, before taking the device.
int CheckPortOwner(const std::string& path);

}  // namespace platform
