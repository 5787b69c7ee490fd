/*
 * Turns a serial port that would not open into a message for the operator. WhyPortDoesNotOpen
 * tries the port with the platform's serial device and, on failure, passes the device's last error
 * to DescribePortError. DescribePortError maps the port to its POSIX path and picks a hint by
 * error code. For a permission error, OwningGroup reads which group owns the device file, so that
 * the hint names it.
 */
#include "port_problem.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/port_name.h"

namespace hostcli {

namespace {

// The name of the group that owns path, or "dialout" (the group of serial
// ports on the usual distributions) when it cannot be told.
std::string OwningGroup(const std::string& path) {
  struct stat info {};
  // A path that cannot be examined, such as a missing device file, gets the usual group.
  if (stat(path.c_str(), &info) != 0) return "dialout";
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  // The buffer has a fixed size: an entry too large for it makes getgrgid_r fail and falls back
  // too, as does a file owned by group 0.
  if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->gr_gid == 0) {
    return "dialout";
  }
  return found->gr_name;
}

}  // namespace

std::string DescribePortError(const std::string& port, const platform::SystemError& failure) {
  const std::string path = platform::SystemPortName(port, platform::PortNaming::kPosix);
  // The POSIX path is shown beside the given name only when the two differ.
  const std::string name = path == port ? port : port + " (" + path + ")";
  const std::error_code& code = failure.code;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted) {
    const std::string group = OwningGroup(path);
    return name + ": " + failure.text + " (serial ports belong to the group " + group +
           "; add the user to it, e.g. sudo usermod -aG " + group + " \"$USER\", and log in again)";
  }
  // Both a busy device and an open that would block are read as another program holding the port.
  if (code == std::errc::device_or_resource_busy || code == std::errc::operation_would_block) {
    return name + ": busy: held by another program";
  }
  // An ioctl that does not apply means the path opened but is not a terminal device.
  if (code == std::errc::inappropriate_io_control_operation) {
    return name + ": not a serial port (" + failure.text + ")";
  }
  return name + ": " + failure.text;
}

std::string WhyPortDoesNotOpen(const std::string& port) {
  std::unique_ptr<platform::SerialDevice> device = platform::CreateSerialDevice();
  // An empty text means the port opened.
  if (device->Open(port)) return "";
  return DescribePortError(port, device->LastError());
}

}  // namespace hostcli
