// Whether a port name may be followed to its device, by the owner records
// beside the links on its way (platform/owner_record.h): a program that
// makes a symbolic link to its device keeps a record beside it locked for as
// long as it runs, so that a link left behind by a program that was killed
// can be told from one in use. The system drops the lock however the owner
// ends; the device number the link names may by then be another program's
// terminal.
#pragma once

#include <string>

#include "platform/error.h"

namespace platform {

struct PortOwnership {
  // No code when path leads to its device through links whose owners run
  // and whose records name where the link points (or that have no record)
  // and, given an open descriptor, to the very device it has open.
  // std::errc::no_such_file_or_directory when a link on the way has a record
  // whose owner has ended, that does not (yet) name where the link points,
  // or when the name no longer leads to the device open;
  // std::errc::invalid_argument when a record is no record at all (a FIFO, a
  // folder, a large file).
  SystemError error;
  // Whether a link on the way has an owner record, whatever it says.
  bool recorded = false;
};

// Looks at path (a system path) now; openedFd, if not -1, is a descriptor of
// the device path was just opened to. Serial devices call it right after
// opening, before taking the device, so that what they hold is the device
// the records name and not one a link led to a moment before.
PortOwnership CheckPortOwner(const std::string& path, int openedFd = -1);

}  // namespace platform
