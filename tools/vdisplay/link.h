// The symbolic link that xel-vdisplay --link keeps to its device, and the
// record beside it that says whose the link is.
//
// PATH.owner holds three lines, "xel-vdisplay link", "pid N" and
// "target /dev/pts/M" (platform/owner_record.h is the record's one home), and
// its owner keeps it locked for as long as it runs. The kernel drops that
// lock when the owner ends, however it ends
// (SIGKILL included), so a later xel-vdisplay can tell a link left behind by
// one that has ended, which it takes over, from one in use, which it leaves
// alone. Nothing else is ever replaced or removed: an existing file, or a
// symbolic link that does not point where its record says, stays as it is.
//
// Programs that open the link (the display library, the direct path: see
// platform/owner_record.h) follow it only while its record is locked and names
// where it points. So the record is written before the link is made or
// replaced, and a link left behind by a killed xel-vdisplay, whose device
// number another program's terminal may have by now, is followed by nobody.
#pragma once

#include <string>

#include "platform/file_descriptor.h"

namespace vdisplay {

class OwnedLink {
 public:
  OwnedLink() = default;
  ~OwnedLink() { Remove(); }
  OwnedLink(const OwnedLink&) = delete;
  OwnedLink& operator=(const OwnedLink&) = delete;

  // Makes path a symbolic link to target and records it as this process's.
  // An existing symbolic link is replaced only when its record shows it was
  // left by an xel-vdisplay that has ended. Returns false, with *error saying
  // why and nothing changed, when path is taken otherwise or cannot be made.
  bool Make(const std::string& path, const std::string& target, std::string* error);

  // Removes the link, if it still points where Make made it point, and its
  // record. Nothing when none was made.
  void Remove();

 private:
  std::string path_;
  std::string target_;
  platform::FileDescriptor record_;
};

}  // namespace vdisplay
