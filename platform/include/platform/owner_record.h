// The owner record beside a symbolic link to a port (LINK.owner), in one
// home: its form, how it is opened, read and locked, and the walk through the
// links of a port name. The program that keeps such a link (xel-vdisplay
// --link, tools/vdisplay/link.h) writes the record and holds its lock for as
// long as it runs; the programs that follow the link (the serial devices and
// the port watch of this layer, platform/port_owner.h) read it.
//
// A record holds three lines: "xel-vdisplay link", "pid N" and "target PATH".
// Its owner holds a write lock on it (fcntl's record lock, which the system
// drops however the owner ends and which a forked child does not inherit).
// The lock tells which process holds it, so a lock that another process took
// on a record left behind does not pass for its owner's. POSIX systems only:
// nothing on Windows leads to a port through a symbolic link.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_descriptor.h"

namespace platform {

struct OwnerRecord {
  long pid = 0;
  std::string target;  // where the link points, as written in it
};

// A record is a few dozen bytes; anything larger is no record.
inline constexpr size_t kOwnerRecordLimit = 4096;

// The record's path beside the link at link.
std::string OwnerRecordPath(const std::string& link);

// The record's text.
std::string OwnerRecordText(const OwnerRecord& record);

// Reads text as a record: true only for exactly the record's three lines,
// with a pid above 0 and a target.
bool ParseOwnerRecord(std::string_view text, OwnerRecord* record);

// Opens the record at path with flags (O_RDONLY, or O_RDWR with or without
// O_CREAT | O_EXCL) without ever waiting and without following a link.
// Anything but a regular file of at most kOwnerRecordLimit bytes (a FIFO, a
// device, a folder) is refused with std::errc::invalid_argument. An invalid
// descriptor, with *error set to the reason (std::errc::no_such_file_or_
// directory: there is none), when it cannot be had.
FileDescriptor OpenOwnerRecord(const std::string& path, int flags, SystemError* error);

// The record's content, up to kOwnerRecordLimit bytes.
std::string ReadOwnerRecord(int fd);

// Takes the owner's lock on the record open at fd, without waiting. False
// when another process holds it or the system refuses (errno says which).
bool LockOwnerRecord(int fd);

// The process that holds the owner's lock on the record open at fd; 0 when
// none does.
long OwnerRecordHolder(int fd);

// Where the symbolic link at path points, as written in it; empty if it is
// none.
std::string LinkText(const std::string& path);

// A symbolic link on the way from a name to what it leads to.
struct LinkHop {
  std::string path;  // the link
  std::string text;  // where it points, as written in it
  std::string next;  // the path it leads to
};

// The symbolic links path leads through, in order (as many as the system
// follows); the last one's next is where the name ends (no link).
std::vector<LinkHop> LinksOnTheWay(const std::string& path);

}  // namespace platform
