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
  ~PortByName() override { Close(); }

  bool Open(const std::string& deviceName) override {
    return DeviceFor(deviceName).Open(deviceName);
  }
  bool OpenWithin(const std::string& deviceName, std::chrono::milliseconds budget) override {
    return DeviceFor(deviceName).OpenWithin(deviceName, budget);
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
  bool Drain(std::chrono::milliseconds grace) override { return device_->Drain(grace); }
  bool HasGone() override { return device_->HasGone(); }
  int HangUpHandle() const override { return device_->HangUpHandle(); }
  void Close() override { device_->Close(); }
  SystemError LastError() const override { return device_->LastError(); }

 private:
  // The kind of device that opens deviceName, closed, made anew when the
  // kind changes.
  SerialDevice& DeviceFor(const std::string& deviceName) {
    Close();
    // A malformed network name fails the same way in either kind of
    // network port.
    const std::optional<NetworkPortName> network = ParseNetworkPortName(deviceName);
    const Kind kind = !IsNetworkPortName(deviceName)                              ? Kind::kLocal
                      : network && network->protocol == NetworkProtocol::kRfc2217 ? Kind::kRfc2217
                                                                                  : Kind::kRawTcp;
    if (kind != kind_) {
      device_ = kind == Kind::kLocal    ? CreateLocalSerialDevice()
                : kind == Kind::kRawTcp ? CreateRawTcpPort()
                                        : CreateRfc2217Port();
      kind_ = kind;
    }
    return *device_;
  }

  enum class Kind : uint8_t { kLocal, kRawTcp, kRfc2217 };
  std::unique_ptr<SerialDevice> device_;
  Kind kind_ = Kind::kLocal;
};

}  // namespace

std::unique_ptr<SerialDevice> CreateSerialDevice() { return std::make_unique<PortByName>(); }

}  // namespace platform
