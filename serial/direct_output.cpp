// Writing a text straight to a serial device, one folded byte at a time.
#include "direct_output.h"

#include "RemoveAcento.h"

namespace Xel01500 {

namespace {

constexpr uint32_t kBaudRate = 9600;
constexpr uint8_t kDataBits = 8;
constexpr uint32_t kQueueBytes = 256;
constexpr uint32_t kTimeoutMs = 1000;

// Closes the device when the call leaves, whichever way it leaves, once the
// open has succeeded.
struct CloseOnExit {
  platform::SerialDevice& device;
  ~CloseOnExit() { device.Close(); }
};

}  // namespace

bool WriteTextToPort(platform::SerialDevice& device, const std::string& portName,
                     const std::string& text) {
  bool result = false;
  const std::string deviceName = portName + ":";
  if (!device.Open(deviceName)) return result;
  CloseOnExit closer{device};

  platform::SerialSettings settings;
  if (!device.ReadSettings(settings)) return result;
  // Only these four change; everything else the port reported (flow control
  // included) is applied back as it was.
  settings.baudRate = kBaudRate;
  settings.dataBits = kDataBits;
  settings.parity = platform::Parity::None;
  settings.stopBits = platform::StopBits::One;
  platform::SerialTimeouts timeouts;
  timeouts.readIntervalMs = 0;
  timeouts.readTotalPerByteMs = 0;
  timeouts.readTotalConstantMs = kTimeoutMs;
  timeouts.writeTotalPerByteMs = 0;
  timeouts.writeTotalConstantMs = kTimeoutMs;

  if (!device.SetQueueSizes(kQueueBytes, kQueueBytes)) return result;
  if (!device.ApplySettings(settings)) return result;
  if (!device.ApplyTimeouts(timeouts)) return result;

  result = true;
  for (size_t i = 0; i < text.size() && result; ++i) {
    const unsigned char folded = RemoveAcento(static_cast<unsigned char>(text[i]));
    // The count is deliberately ignored: a call that succeeds counts as the
    // byte having gone out, whatever it reports.
    uint32_t written = 0;
    result = device.Write(&folded, 1, written);
  }
  // A write that succeeded may still have its bytes on the way (a network
  // port's server takes them at once and carries them at the line's pace);
  // the close gives them only the write timeout, so the text is waited for
  // here, its wire time and the timeout on top, and a text that cannot
  // arrive whole fails the call.
  return result && device.Drain(std::chrono::milliseconds(kTimeoutMs));
}

}  // namespace Xel01500
