// The Win32 platform layer, in-process: library loading and the serial
// device's failure paths (the COM port tests in wine_com_port_test.cpp cover
// a port that works).
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <system_error>

#include "Pkg_Xel01500/BemaCD32.h"
#include "Pkg_Xel01500/display_status.h"
#include "platform/error.h"
#include "platform/library.h"
#include "platform/serial_device.h"

namespace {

// The system's error texts are recorded on one line, without the period and
// line break FormatMessage ends them with.
void ExpectOneLineText(const std::string& text) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
}

TEST(LibraryLoading, MissingLibraryIsZeroWithTheSystemsReason) {
  platform::SystemError error;
  EXPECT_EQ(platform::LoadLibraryByName("Xel_NoSuchLibrary.dll", &error), 0u);
  EXPECT_EQ(error.text.rfind("Xel_NoSuchLibrary.dll: ", 0), 0u) << error.text;
  ExpectOneLineText(error.text.substr(error.text.find(": ") + 2));
  EXPECT_EQ(error.code, std::errc::no_such_file_or_directory) << error.code;
}

TEST(LibraryLoading, LooksUpPlainNamesAndReportsMissingOnes) {
  platform::SystemError error;
  platform::LibraryHandle kernel = platform::LoadLibraryByName("kernel32.dll", &error);
  ASSERT_NE(kernel, 0u) << error.text;
  EXPECT_EQ(
      platform::FindLibrarySymbol(kernel, "GetTickCount"),
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));
  EXPECT_EQ(platform::FindLibrarySymbol(kernel, "Xel_NoSuchFunction", &error), nullptr);
  EXPECT_EQ(error.text.rfind("Xel_NoSuchFunction: ", 0), 0u) << error.text;
  EXPECT_EQ(platform::FindLibrarySymbol(0, "GetTickCount"), nullptr);
  platform::UnloadLibrary(kernel);
}

struct OpenFailure {
  const char* what;
  const char* deviceName;
};

void PrintTo(const OpenFailure& failure, std::ostream* out) { *out << failure.what; }

class MissingPort : public testing::TestWithParam<OpenFailure> {};

TEST_P(MissingPort, FailsWithTheSystemsError) {
  auto device = platform::CreateSerialDevice();
  EXPECT_FALSE(device->Open(GetParam().deviceName));
  EXPECT_EQ(device->LastError().code,
            std::error_code(ERROR_FILE_NOT_FOUND, platform::SystemCategory()));
  EXPECT_EQ(device->LastError().code, std::errc::no_such_file_or_directory);
  ExpectOneLineText(device->LastError().text);
}

INSTANTIATE_TEST_SUITE_P(Win32, MissingPort,
                         testing::Values(OpenFailure{"DosName", "COM87:"},
                                         OpenFailure{"DeviceNamespace", "COM187:"}),
                         [](const testing::TestParamInfo<OpenFailure>& info) {
                           return info.param.what;
                         });

// A disk file opens, but is no port: the open fails and lets the file go
// again. (Wine enforces share mode 0 on disk files, not on serial devices, so
// this is where a handle kept by mistake shows.)
TEST(SerialDevice, DiskFileIsNoPortAndIsLetGo) {
  const char* path = "xel_not_a_port.txt";
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);

  auto device = platform::CreateSerialDevice();
  EXPECT_FALSE(device->Open(path));
  EXPECT_EQ(device->LastError().code,
            std::error_code(ERROR_BAD_DEVICE, platform::SystemCategory()));
  EXPECT_EQ(device->LastError().code, std::errc::inappropriate_io_control_operation);
  ExpectOneLineText(device->LastError().text);

  file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  DeleteFileA(path);
}

// Before a successful open every operation fails cleanly.
TEST(SerialDevice, OperationsOnAClosedDeviceFail) {
  auto device = platform::CreateSerialDevice();
  platform::SerialSettings settings;
  EXPECT_FALSE(device->ReadSettings(settings));
  EXPECT_EQ(device->LastError().code, std::errc::bad_file_descriptor);
  EXPECT_EQ(device->LastError().text, platform::NotOpenError().text);
  EXPECT_FALSE(device->SetQueueSizes(256, 256));
  EXPECT_FALSE(device->ApplySettings(settings));
  EXPECT_FALSE(device->ApplyTimeouts(platform::SerialTimeouts{}));
  uint32_t count = 7;
  EXPECT_FALSE(device->Write("x", 1, count));
  EXPECT_EQ(count, 0u);
  char byte = 0;
  count = 7;
  EXPECT_FALSE(device->Read(&byte, 1, count));
  EXPECT_EQ(count, 0u);
  device->Close();
}

// Win32 and Winsock codes compare equal to the portable conditions their
// POSIX siblings stand for, so that a caller asks one question on both
// systems; a code the table does not name stands for itself alone (the
// standard library would take ERROR_ACCESS_DENIED, 5, for errno's EIO).
TEST(SystemErrors, Win32AndWinsockCodesCompareAsPortableConditions) {
  struct Case {
    int code;
    std::errc condition;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
      {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
      {ERROR_BAD_DEVICE, std::errc::inappropriate_io_control_operation},
      {ERROR_ACCESS_DENIED, std::errc::permission_denied},
      {ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
      {ERROR_INVALID_HANDLE, std::errc::bad_file_descriptor},
      {WSAENOTSOCK, std::errc::bad_file_descriptor},
      {ERROR_TIMEOUT, std::errc::timed_out},
      {WSAETIMEDOUT, std::errc::timed_out},
      {WSAECONNREFUSED, std::errc::connection_refused},
      {WSAECONNRESET, std::errc::connection_reset},
      {WSAEWOULDBLOCK, std::errc::operation_would_block},
  };
  for (const Case& c : cases) {
    const platform::SystemError error = platform::SystemErrorOf(c.code);
    EXPECT_EQ(error.code, c.condition) << c.code << " " << error.text;
    ExpectOneLineText(error.text);
  }
  EXPECT_NE(platform::SystemErrorOf(ERROR_ACCESS_DENIED).code, std::errc::io_error);
  EXPECT_NE(platform::SystemErrorOf(ERROR_CRC).code, std::errc::too_many_files_open_in_system);
}

// The stand-in display library refuses a name that reaches a file and not a
// port, as it does on Linux: waiting cannot mend it, so it is not kept as a
// display that is absent and tried again for ever.
TEST(DisplayLibrary, ANameThatReachesAFileIsRefused) {
  platform::SystemError error;
  const platform::LibraryHandle library =
      platform::LoadLibraryByName(XEL_STANDIN_DISPLAY_LIBRARY, &error);
  ASSERT_NE(library, 0u) << error.text;
  const auto open = reinterpret_cast<TBematech_CD_AbrePortaSerial>(
      platform::FindLibrarySymbol(library, "Bematech_CD_AbrePortaSerial"));
  const auto close = reinterpret_cast<TBematech_CD_FechaPortaSerial>(
      platform::FindLibrarySymbol(library, "Bematech_CD_FechaPortaSerial"));
  const auto status = reinterpret_cast<TXelDisplay_GetStatus>(
      platform::FindLibrarySymbol(library, XEL_DISPLAY_STATUS_FUNCTION));
  ASSERT_TRUE(open != nullptr && close != nullptr && status != nullptr);

  const char* ownFile = "xel_no_port.ini";
  HANDLE file = CreateFileA(ownFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  for (const char* name : {ownFile, "C:\\windows\\win.ini"}) {
    SCOPED_TRACE(name);
    if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) continue;
    EXPECT_EQ(open(name), -1);
    XelDisplayStatus now{};
    ASSERT_EQ(status(&now), 1);
    EXPECT_EQ(now.state, XEL_DISPLAY_REFUSED) << now.reason;
    EXPECT_STREQ(now.port, name);
    EXPECT_STRNE(now.reason, "");
    EXPECT_EQ(close(), -1);
  }
  DeleteFileA(ownFile);
}

}  // namespace
