// The serial device callers get: a local port or a network port, picked by
// the name it opens, so that every caller takes either kind of name.
#include "platform/serial_device.h"

#include "devices.h"
#include "platform/port_name.h"

namespace platform {

namespace {

class PortByName final : public SerialDevice {
 public:
  // Until a network name is opened, the device is a local one: before the
  // first open it fails as a closed local port does.
  PortByName() : device_(CreateLocalSerialDevice()) {}

  bool Open(const std::string& deviceName) override {
    Close();
    const bool network = IsNetworkPortName(deviceName);
    if (network != network_) {
      device_ = network ? CreateNetworkPort() : CreateLocalSerialDevice();
      network_ = network;
    }
    return device_->Open(deviceName);
  }
  bool ReadSettings(SerialSettings& settings) override { return device_->ReadSettings(settings); }
  bool SetQueueSizes(uint32_t inputBytes, uint32_t outputBytes) override {
    return device_->SetQueueSizes(inputBytes, outputBytes);
  }
  bool ApplySettings(const SerialSettings& settings) override {
    return device_->ApplySettings(settings);
  }
  bool ApplyTimeouts(const SerialTimeouts& timeouts) override {
    return device_->ApplyTimeouts(timeouts);
  }
  bool Write(const void* data, uint32_t size, uint32_t& written) override {
    return device_->Write(data, size, written);
  }
  bool Read(void* data, uint32_t size, uint32_t& received) override {
    return device_->Read(data, size, received);
  }
  void Close() override { device_->Close(); }
  SystemError LastError() const override { return device_->LastError(); }

 private:
  std::unique_ptr<SerialDevice> device_;
  bool network_ = false;
};

}  // namespace

std::unique_ptr<SerialDevice> CreateSerialDevice() { return std::make_unique<PortByName>(); }

}  // namespace platform
