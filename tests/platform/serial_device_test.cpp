// The system's serial device, driven by the direct output algorithm on real
// pseudo-terminals.
#include "platform/serial_device.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/port_watch.h"
#include "serial/RemoveAcento.h"
#include "serial/direct_output.h"
#include "tests/support/port_helpers.h"
#include "tests/support/pty.h"
#include "tests/support/waiting.h"

namespace {

// Descriptors have one owner: they move, and are never copied.
static_assert(!std::is_copy_constructible_v<platform::FileDescriptor>);
static_assert(!std::is_copy_assignable_v<platform::FileDescriptor>);
static_assert(std::is_nothrow_move_constructible_v<platform::FileDescriptor>);

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal whose device side starts with settings far from the ones
// the module wants, and the system's device to reach it.
class SerialDevice : public ::testing::Test {
 protected:
  void SetUp() override { xeltest::SetUnusualSettings(pty.path()); }

  // Writes text the way DisplayChar does, with the terminal's path as port name.
  bool Send(const std::string& text) {
    return Xel01500::WriteTextToPort(*device, pty.path(), text);
  }

  xeltest::PseudoTerminal pty;
  std::unique_ptr<platform::SerialDevice> device = platform::CreateSerialDevice();
};

std::string Folded(std::string text) {
  for (char& c : text) c = static_cast<char>(Xel01500::RemoveAcento(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(SerialDevice, SendsExactlyTheFoldedBytesInOrderOnA9600_8N1RawLine) {
  std::string text = "Promo\xE7\xE3o de ver\xE3o\r\n";  // Promoção de verão
  for (int value = 0; value < 256; ++value) text += static_cast<char>(value);
  const std::string expected = Folded(text);

  EXPECT_TRUE(Send(text)) << device->LastError().text;
  EXPECT_EQ(pty.Read(expected.size()), expected);
  EXPECT_EQ(pty.ReadAll(100ms), "");  // nothing added (no "\r" before "\n")
  xeltest::ExpectRaw9600_8N1(pty.DeviceSettings());
  EXPECT_TRUE(xeltest::PortIsFree(pty.path()));
}

TEST_F(SerialDevice, EmptyTextConfiguresWritesNothingAndCloses) {
  EXPECT_TRUE(Send("")) << device->LastError().text;
  EXPECT_EQ(pty.ReadAll(100ms), "");
  xeltest::ExpectRaw9600_8N1(pty.DeviceSettings());
  EXPECT_TRUE(xeltest::PortIsFree(pty.path()));
}

TEST_F(SerialDevice, APortHeldByAnotherPartyIsRefused) {
  struct Case {
    const char* holder;
    bool lock;
    bool exclusive;
    int error;
  };
  const Case cases[] = {
      {"a cooperating program (lock)", true, false, EWOULDBLOCK},
      // As root the system would let us in; the device refuses by itself.
      {"a program that only sets the exclusive flag", false, true, EBUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    {
      xeltest::PortHolder holder(pty.path(), c.lock, c.exclusive);
      EXPECT_FALSE(Send("abc"));
      EXPECT_EQ(device->LastError().code, std::error_code(c.error, std::system_category()))
          << device->LastError().text;
    }
    EXPECT_EQ(pty.ReadAll(100ms), "");
    EXPECT_TRUE(xeltest::PortIsFree(pty.path()));
  }
}

// Far more than a pseudo-terminal holds while nobody reads the other side.
const std::string kMoreThanTheLineHolds(256 * 1024, 'x');

// How many bytes the device side of a fresh pseudo-terminal takes while nobody
// reads the other side.
size_t BytesALineHolds() {
  xeltest::PseudoTerminal pty;
  int fd = open(pty.path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  EXPECT_GE(fd, 0);
  size_t held = 0;
  while (write(fd, "x", 1) == 1) ++held;
  close(fd);
  return held;
}

TEST_F(SerialDevice, AStalledLineFailsAfterTheWriteTimeoutInsteadOfHanging) {
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(Send(kMoreThanTheLineHolds));
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 10s);
  EXPECT_EQ(device->LastError().code, std::error_code(ETIMEDOUT, std::system_category()))
      << device->LastError().text;
  RecordProperty(
      "stalled_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // What was still queued was dropped before the close: less arrives than the
  // line held. (The controlling side of a pseudo-terminal keeps what its own
  // read buffer had already taken in.)
  EXPECT_LT(pty.ReadAll(100ms).size(), BytesALineHolds());
  EXPECT_TRUE(xeltest::PortIsFree(pty.path()));
}

TEST_F(SerialDevice, TheOtherSideVanishingMidTextFailsAtOnce) {
  // The other side goes once the text's first bytes have reached it.
  std::thread vanish([this] {
    pollfd arrived{pty.fd(), POLLIN, 0};
    const auto patience = std::chrono::milliseconds(xeltest::kPatience).count();
    EXPECT_EQ(poll(&arrived, 1, static_cast<int>(patience)), 1);
    pty.CloseController();
  });
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(Send(kMoreThanTheLineHolds));
  const auto took = Clock::now() - start;
  vanish.join();
  EXPECT_LT(took, 10s);
  // Not the write timeout: the hang-up itself ended the text.
  EXPECT_EQ(device->LastError().code, std::error_code(EIO, std::system_category()))
      << device->LastError().text;
}

// A device whose other side has gone says so without a write, and a watch
// of it wakes for that alone: here the watched name is elsewhere and never
// changes.
TEST_F(SerialDevice, AHangUpIsToldWithoutWritingAndWakesAWatchOfTheDevice) {
  ASSERT_TRUE(device->Open(pty.path())) << device->LastError().text;
  const std::unique_ptr<platform::PortWatch> watch = platform::CreatePortWatch();
  ASSERT_NE(watch, nullptr);
  ASSERT_TRUE(watch->Watch(testing::TempDir() + "no-such-display", device->HangUpHandle()));
  EXPECT_FALSE(device->HasGone());
  EXPECT_EQ(watch->Wait(Clock::now()), platform::PortWatch::Woken::kTimedOut);

  pty.CloseController();
  EXPECT_EQ(watch->Wait(Clock::now() + 10s), platform::PortWatch::Woken::kChanged);
  EXPECT_TRUE(device->HasGone());
  EXPECT_EQ(device->LastError().text, "the device hung up");
  device->Close();
  EXPECT_EQ(device->HangUpHandle(), -1);
}

TEST_F(SerialDevice, ReadReturnsWhatCameOrNothingAfterTheReadTimeout) {
  ASSERT_TRUE(device->Open(pty.path() + ":")) << device->LastError().text;
  platform::SerialSettings settings;
  ASSERT_TRUE(device->ReadSettings(settings));
  ASSERT_TRUE(device->ApplySettings(settings));
  platform::SerialTimeouts timeouts;
  timeouts.readTotalConstantMs = 200;
  ASSERT_TRUE(device->ApplyTimeouts(timeouts));

  char buffer[16] = {};
  uint32_t received = 99;
  ASSERT_EQ(write(pty.fd(), "hi\n", 3), 3);
  EXPECT_TRUE(device->Read(buffer, sizeof buffer, received));
  EXPECT_EQ(std::string(buffer, received), "hi\n");

  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(device->Read(buffer, sizeof buffer, received));
  EXPECT_EQ(received, 0u);
  EXPECT_LT(Clock::now() - start, 10s);
  device->Close();
  EXPECT_TRUE(xeltest::PortIsFree(pty.path()));
}

TEST(SerialDeviceNames, ComPortsNameTtySDevicesAndEverythingElseIsAPath) {
  // In a directory where every name below exists as a plain file, a name that
  // is taken as a path opens that file (which is no terminal), while a COM
  // port name goes to a /dev/ttyS device that does not exist.
  char directory[] = "/tmp/xel-serial-names-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  struct Case {
    const char* name;
    int error;
  };
  const Case cases[] = {
      {"COM999:", ENOENT},  // /dev/ttyS998
      {"com256:", ENOENT},  // /dev/ttyS255
      {"COM0:", ENOTTY},    // no COM port 0: the file COM0
      {"COM12x:", ENOTTY}, {"COM1000:", ENOTTY},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) {
    std::string file = std::string(directory) + "/" + c.name;
    file.pop_back();  // the ":" is not part of the name
    files.push_back(file);
    std::ofstream(file) << "not a terminal";
  }
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(directory), 0);
  for (const Case& c : cases) {
    auto device = platform::CreateSerialDevice();
    EXPECT_FALSE(device->Open(c.name)) << c.name;
    EXPECT_EQ(device->LastError().code, std::error_code(c.error, std::system_category()))
        << c.name << ": " << device->LastError().text;
  }
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
  for (const std::string& file : files) unlink(file.c_str());
  EXPECT_EQ(rmdir(directory), 0);
}

}  // namespace
