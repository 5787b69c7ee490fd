// The direct output algorithm against a fake device that records every call
// and fails the step it is told to.
#include "serial/direct_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A device owns the system's handle of its port: a copy would close it twice.
static_assert(!std::is_copy_constructible_v<platform::SerialDevice>);
static_assert(!std::is_copy_assignable_v<platform::SerialDevice>);

using ::testing::ElementsAreArray;

enum class Step { None, Open, ReadSettings, SetQueueSizes, ApplySettings, ApplyTimeouts };

class FakeSerialDevice : public platform::SerialDevice {
 public:
  Step failAt = Step::None;
  int failWriteNumber = 0;  // the n-th write call fails (from 1); 0 none
  bool reportNothingWritten = false;
  bool drainFails = false;         // the bytes written cannot all arrive in time
  std::vector<std::string> calls;  // every call, in order
  std::string sent;                // bytes of the writes that succeeded

  bool Open(const std::string& deviceName) override {
    calls.push_back("Open " + deviceName);
    return failAt != Step::Open;
  }
  bool ReadSettings(platform::SerialSettings& settings) override {
    calls.push_back("ReadSettings");
    // What the port had before: everything different from what is wanted.
    settings = {19200, 7, platform::Parity::Even, platform::StopBits::Two};
    return failAt != Step::ReadSettings;
  }
  bool SetQueueSizes(uint32_t inputBytes, uint32_t outputBytes) override {
    calls.push_back("SetQueueSizes " + std::to_string(inputBytes) + " " +
                    std::to_string(outputBytes));
    return failAt != Step::SetQueueSizes;
  }
  bool ApplySettings(const platform::SerialSettings& s) override {
    calls.push_back("ApplySettings " + std::to_string(s.baudRate) + " " +
                    std::to_string(s.dataBits) + " parity " +
                    std::to_string(static_cast<int>(s.parity)) + " stop " +
                    std::to_string(static_cast<int>(s.stopBits)));
    return failAt != Step::ApplySettings;
  }
  bool ApplyTimeouts(const platform::SerialTimeouts& t) override {
    calls.push_back(
        "ApplyTimeouts " + std::to_string(t.readIntervalMs) + " " +
        std::to_string(t.readTotalPerByteMs) + " " + std::to_string(t.readTotalConstantMs) + " " +
        std::to_string(t.writeTotalPerByteMs) + " " + std::to_string(t.writeTotalConstantMs));
    return failAt != Step::ApplyTimeouts;
  }
  bool Write(const void* data, uint32_t size, uint32_t& written) override {
    calls.push_back("Write " + std::to_string(size));
    ++writes_;
    written = 0;
    if (writes_ == failWriteNumber) return false;
    sent.append(static_cast<const char*>(data), size);
    if (!reportNothingWritten) written = size;
    return true;
  }
  bool Read(void*, uint32_t, uint32_t& received) override {
    calls.push_back("Read");
    received = 0;
    return false;
  }
  bool Drain(std::chrono::milliseconds grace) override {
    calls.push_back("Drain " + std::to_string(grace.count()));
    return !drainFails;
  }
  void Close() override { calls.push_back("Close"); }
  platform::SystemError LastError() const override { return {}; }

 private:
  int writes_ = 0;
};

const std::vector<std::string> kSetupCalls = {
    "Open COM1:",
    "ReadSettings",
    "SetQueueSizes 256 256",
    "ApplySettings 9600 8 parity 0 stop 0",  // no parity, one stop bit
    "ApplyTimeouts 0 0 1000 0 1000",
};

std::vector<std::string> SetupThen(std::vector<std::string> rest) {
  std::vector<std::string> calls = kSetupCalls;
  calls.insert(calls.end(), rest.begin(), rest.end());
  return calls;
}

TEST(DirectOutput, SetsUpThenWritesEachFoldedByteAloneThenCloses) {
  FakeSerialDevice device;
  EXPECT_TRUE(Xel01500::WriteTextToPort(device, "COM1", "S\xE3o\n"));  // São
  EXPECT_EQ(device.sent, "Sao\n");
  EXPECT_THAT(device.calls, ElementsAreArray(SetupThen({"Write 1", "Write 1", "Write 1", "Write 1",
                                                        "Drain 1000", "Close"})));
}

TEST(DirectOutput, EmptyTextSetsUpAndClosesWithoutWriting) {
  FakeSerialDevice device;
  EXPECT_TRUE(Xel01500::WriteTextToPort(device, "COM1", ""));
  EXPECT_THAT(device.calls, ElementsAreArray(SetupThen({"Drain 1000", "Close"})));
}

// Every write succeeded, but the port could not carry the text in time (a
// network port whose server's line is slower than the text is long): the
// text did not arrive whole, and the call says so.
TEST(DirectOutput, ATextThatCannotLeaveInTimeFailsTheCall) {
  FakeSerialDevice device;
  device.drainFails = true;
  EXPECT_FALSE(Xel01500::WriteTextToPort(device, "COM1", "abc"));
  EXPECT_THAT(
      device.calls,
      ElementsAreArray(SetupThen({"Write 1", "Write 1", "Write 1", "Drain 1000", "Close"})));
}

TEST(DirectOutput, AFailedStepStopsEverythingAfterIt) {
  const Step steps[] = {Step::Open, Step::ReadSettings, Step::SetQueueSizes, Step::ApplySettings,
                        Step::ApplyTimeouts};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(kSetupCalls[i]);
    FakeSerialDevice device;
    device.failAt = steps[i];
    EXPECT_FALSE(Xel01500::WriteTextToPort(device, "COM1", "abc"));
    EXPECT_EQ(device.sent, "");
    // Every step up to the failed one, then Close, unless it was the open
    // that failed and there is nothing to close.
    std::vector<std::string> expected(kSetupCalls.begin(), kSetupCalls.begin() + i + 1);
    if (steps[i] != Step::Open) expected.push_back("Close");
    EXPECT_THAT(device.calls, ElementsAreArray(expected));
  }
}

TEST(DirectOutput, AFailedWriteEndsTheTextAndCloses) {
  FakeSerialDevice device;
  device.failWriteNumber = 3;
  EXPECT_FALSE(Xel01500::WriteTextToPort(device, "COM1", "abcdef"));
  EXPECT_EQ(device.sent, "ab");
  EXPECT_THAT(device.calls,
              ElementsAreArray(SetupThen({"Write 1", "Write 1", "Write 1", "Close"})));
}

TEST(DirectOutput, AWriteThatSucceedsCountsWhateverItReportsWritten) {
  FakeSerialDevice device;
  device.reportNothingWritten = true;
  EXPECT_TRUE(Xel01500::WriteTextToPort(device, "COM1", "abc"));
  EXPECT_EQ(device.sent, "abc");
  EXPECT_THAT(
      device.calls,
      ElementsAreArray(SetupThen({"Write 1", "Write 1", "Write 1", "Drain 1000", "Close"})));
}

}  // namespace
