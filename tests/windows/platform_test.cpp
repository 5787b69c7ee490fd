// The Win32 platform layer, in-process: library loading and the serial
// device's failure paths (the COM port tests in wine_com_port_test.cpp cover
// a port that works).
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <system_error>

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
  std::string error;
  EXPECT_EQ(platform::LoadLibraryByName("Xel_NoSuchLibrary.dll", &error), 0u);
  EXPECT_EQ(error.rfind("Xel_NoSuchLibrary.dll: ", 0), 0u) << error;
  ExpectOneLineText(error.substr(error.find(": ") + 2));
}

TEST(LibraryLoading, LooksUpPlainNamesAndReportsMissingOnes) {
  std::string error;
  platform::LibraryHandle kernel = platform::LoadLibraryByName("kernel32.dll", &error);
  ASSERT_NE(kernel, 0u) << error;
  EXPECT_EQ(
      platform::FindLibrarySymbol(kernel, "GetTickCount"),
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount")));
  EXPECT_EQ(platform::FindLibrarySymbol(kernel, "Xel_NoSuchFunction", &error), nullptr);
  EXPECT_EQ(error.rfind("Xel_NoSuchFunction: ", 0), 0u) << error;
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
            std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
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
  EXPECT_EQ(device->LastError().code, std::error_code(ERROR_BAD_DEVICE, std::system_category()));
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
  EXPECT_EQ(device->LastError().code,
            std::error_code(ERROR_INVALID_HANDLE, std::system_category()));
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

}  // namespace
