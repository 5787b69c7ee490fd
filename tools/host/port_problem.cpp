/*
 * Turns a serial port that will not open into one line for the operator. WhyPortDoesNotOpen tries
 * the port on a fresh device and passes the failure to DescribePortError, which maps the error
 * code to advice. For a permission error it names the group that owns the device file, or dialout
 * when that cannot be found.
 */
#include "port_problem.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/port_name.h"

namespace xelhost {

namespace {

// The name of the group that owns path, or "dialout" (the group of serial
// ports on the usual distributions) when it cannot be told.
std::string OwningGroup(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "dialout";
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  // A failed lookup, an unknown gid, or gid 0 all fall back to dialout, so the advice always names
  // a group.
  if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->gr_gid == 0) {
    return "dialout";
  }
  return found->gr_name;
}

}  // namespace

std::string DescribePortError(const std::string& port, const platform::SystemError& failure) {
  const std::string path = platform::SystemPortName(port, platform::PortNaming::kPosix);
  // Both names show only when the system path differs from what the user typed.
  const std::string name = path == port ? port : port + " (" + path + ")";
  switch (failure.code) {
    case EACCES:
    case EPERM: {
      const std::string group = OwningGroup(path);
      return name + ": " + failure.text + " (serial ports belong to the group " + group +
             "; add the user to it, e.g. sudo usermod -aG " + group +
             " \"$USER\", and log in again)";
    }
    case EBUSY:
    // EBUSY and EWOULDBLOCK are both reported as another program holding the port.
    case EWOULDBLOCK:
      return name + ": busy: held by another program";
    case ENOTTY:
      return name + ": not a serial port (" + failure.text + ")";
    default:
      return name + ": " + failure.text;
  }
}

std::string WhyPortDoesNotOpen(const std::string& port) {
  std::unique_ptr<platform::SerialDevice> device = platform::CreateSerialDevice();
  // An empty result means the port opened, so there is nothing to explain.
  if (device->Open(port)) return "";
  return DescribePortError(port, device->LastError());
}

}  // namespace xelhost
