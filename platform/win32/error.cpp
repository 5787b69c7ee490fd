// Win32 and Winsock codes as portable conditions. Windows gives its own
// numbers (GetLastError, WSAGetLastError) where POSIX gives errno; the table
// below says which std::errc condition each stands for, so that a caller
// that asks code == std::errc::... gets the same answer on both systems (as
// libuv's src/win/error.c translates them to its own codes). The standard
// library's system_category does not know these numbers on every compiler,
// so they have a category of their own.
#include "platform/error.h"

#include <windows.h>
#include <winsock2.h>

#include <string>

namespace platform {

namespace {

struct Translation {
  DWORD code;
  std::errc condition;
};

// Codes the platform layer meets, and the few a caller may ask about beside
// them; any other code stands for itself alone.
constexpr Translation kTranslations[] = {
    // The name leads nowhere (yet): as ENOENT.
    {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_BAD_PATHNAME, std::errc::no_such_file_or_directory},
    {ERROR_INVALID_NAME, std::errc::no_such_file_or_directory},
    {ERROR_INVALID_DRIVE, std::errc::no_such_file_or_directory},
    {ERROR_MOD_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long},
    // The name reaches something that is no character device (a disk file,
    // a stream of one): a port cannot be driven there, as with ENOTTY from a
    // POSIX terminal call on a plain file.
    {ERROR_BAD_DEVICE, std::errc::inappropriate_io_control_operation},
    {ERROR_ACCESS_DENIED, std::errc::permission_denied},
    {ERROR_NOACCESS, std::errc::permission_denied},
    {WSAEACCES, std::errc::permission_denied},
    {ERROR_PRIVILEGE_NOT_HELD, std::errc::operation_not_permitted},
    // Someone else holds it.
    {ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_LOCK_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_BUSY, std::errc::device_or_resource_busy},
    // Not open: one condition, whatever kind of handle it is.
    {ERROR_INVALID_HANDLE, std::errc::bad_file_descriptor},
    {WSAENOTSOCK, std::errc::bad_file_descriptor},
    {WSAEBADF, std::errc::bad_file_descriptor},
    {ERROR_TIMEOUT, std::errc::timed_out},
    {ERROR_SEM_TIMEOUT, std::errc::timed_out},
    {WAIT_TIMEOUT, std::errc::timed_out},
    {WSAETIMEDOUT, std::errc::timed_out},
    {ERROR_INVALID_PARAMETER, std::errc::invalid_argument},
    {ERROR_INVALID_DATA, std::errc::invalid_argument},
    {WSAEINVAL, std::errc::invalid_argument},
    {ERROR_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory},
    {ERROR_OUTOFMEMORY, std::errc::not_enough_memory},
    {WSAENOBUFS, std::errc::no_buffer_space},
    {ERROR_TOO_MANY_OPEN_FILES, std::errc::too_many_files_open},
    {WSAEMFILE, std::errc::too_many_files_open},
    {ERROR_GEN_FAILURE, std::errc::io_error},
    {ERROR_IO_DEVICE, std::errc::io_error},
    {ERROR_OPEN_FAILED, std::errc::io_error},
    {ERROR_DEVICE_NOT_CONNECTED, std::errc::no_such_device},
    {ERROR_DEV_NOT_EXIST, std::errc::no_such_device},
    {ERROR_OPERATION_ABORTED, std::errc::operation_canceled},
    {ERROR_NOT_SUPPORTED, std::errc::not_supported},
    {ERROR_BROKEN_PIPE, std::errc::broken_pipe},
    {ERROR_NO_DATA, std::errc::broken_pipe},
    {WSAESHUTDOWN, std::errc::broken_pipe},
    // The network.
    {WSAEWOULDBLOCK, std::errc::operation_would_block},
    {WSAEINPROGRESS, std::errc::operation_in_progress},
    {WSAEALREADY, std::errc::connection_already_in_progress},
    {WSAECONNREFUSED, std::errc::connection_refused},
    {ERROR_CONNECTION_REFUSED, std::errc::connection_refused},
    {WSAECONNRESET, std::errc::connection_reset},
    {ERROR_NETNAME_DELETED, std::errc::connection_reset},
    {WSAECONNABORTED, std::errc::connection_aborted},
    {ERROR_CONNECTION_ABORTED, std::errc::connection_aborted},
    {WSAENOTCONN, std::errc::not_connected},
    {WSAEISCONN, std::errc::already_connected},
    {WSAEHOSTUNREACH, std::errc::host_unreachable},
    {ERROR_HOST_UNREACHABLE, std::errc::host_unreachable},
    {WSAENETUNREACH, std::errc::network_unreachable},
    {ERROR_NETWORK_UNREACHABLE, std::errc::network_unreachable},
    {WSAENETDOWN, std::errc::network_down},
    {WSAEADDRINUSE, std::errc::address_in_use},
    {WSAEADDRNOTAVAIL, std::errc::address_not_available},
    {WSAEAFNOSUPPORT, std::errc::address_family_not_supported},
    {WSAEINTR, std::errc::interrupted},
};

class Win32Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "win32"; }

  // The system's message on one line, without the period and line break
  // FormatMessage ends it with (as strerror words errno), or "error N".
  std::string message(int code) const override {
    char buffer[512];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
      text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
  }

  std::error_condition default_error_condition(int code) const noexcept override {
    for (const Translation& translation : kTranslations) {
      if (translation.code == static_cast<DWORD>(code)) {
        return std::make_error_condition(translation.condition);
      }
    }
    return std::error_condition(code, *this);
  }
};

}  // namespace

const std::error_category& SystemCategory() {
  static const Win32Category category;
  return category;
}

SystemError SystemErrorOf(int number) {
  const std::error_code code(number, SystemCategory());
  return {code, code.message()};
}

SystemError LastSystemError() { return SystemErrorOf(static_cast<int>(GetLastError())); }

}  // namespace platform
