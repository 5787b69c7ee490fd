#include "platform/serial_device.h"

#include <windows.h>

#include "devices.h"
#include "owners.h"
#include "platform/port_name.h"

namespace platform {

namespace {

BYTE ParityCode(Parity parity) {
  switch (parity) {
    case Parity::Odd:
      return ODDPARITY;
    case Parity::Even:
      return EVENPARITY;
    case Parity::Mark:
      return MARKPARITY;
    case Parity::Space:
      return SPACEPARITY;
    case Parity::None:
      break;
  }
  return NOPARITY;
}

Parity ParityOf(BYTE code) {
  switch (code) {
    case ODDPARITY:
      return Parity::Odd;
    case EVENPARITY:
      return Parity::Even;
    case MARKPARITY:
      return Parity::Mark;
    case SPACEPARITY:
      return Parity::Space;
    default:
      return Parity::None;
  }
}

BYTE StopBitsCode(StopBits stopBits) {
  switch (stopBits) {
    case StopBits::OneAndHalf:
      return ONE5STOPBITS;
    case StopBits::Two:
      return TWOSTOPBITS;
    case StopBits::One:
      break;
  }
  return ONESTOPBIT;
}

StopBits StopBitsOf(BYTE code) {
  switch (code) {
    case ONE5STOPBITS:
      return StopBits::OneAndHalf;
    case TWOSTOPBITS:
      return StopBits::Two;
    default:
      return StopBits::One;
  }
}

class Win32SerialDevice final : public SerialDevice {
 public:
  Win32SerialDevice() = default;
  ~Win32SerialDevice() override { Close(); }

  bool Open(const std::string& deviceName) override {
    Close();
    // Share mode 0 asks for the port alone: the open fails with a sharing
    // violation while anyone else (the display library included) holds it.
    win32::Handle handle(CreateFileA(SystemPortName(deviceName, PortNaming::kWindows).c_str(),
                                     GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return Fail();
    // A name with a colon can also reach a disk file (or one of its streams);
    // a port is always a character device.
    if (GetFileType(handle.get()) != FILE_TYPE_CHAR) return Fail(SystemErrorOf(ERROR_BAD_DEVICE));
    handle_ = std::move(handle);
    return true;
  }

  bool ReadSettings(SerialSettings& settings) override {
    if (!ReadState()) return false;
    settings.baudRate = state_.BaudRate;
    settings.dataBits = state_.ByteSize;
    settings.parity = ParityOf(state_.Parity);
    settings.stopBits = StopBitsOf(state_.StopBits);
    return true;
  }

  bool SetQueueSizes(uint32_t inputBytes, uint32_t outputBytes) override {
    if (!IsOpen()) return Fail(NotOpenError());
    return SetupComm(handle_.get(), inputBytes, outputBytes) ? true : Fail();
  }

  bool ApplySettings(const SerialSettings& settings) override {
    if (!haveState_ && !ReadState()) return false;
    DCB state = state_;
    state.BaudRate = settings.baudRate;
    state.ByteSize = settings.dataBits;
    state.Parity = ParityCode(settings.parity);
    state.StopBits = StopBitsCode(settings.stopBits);
    if (!SetCommState(handle_.get(), &state)) return Fail();
    state_ = state;
    return true;
  }

  bool ApplyTimeouts(const SerialTimeouts& timeouts) override {
    if (!IsOpen()) return Fail(NotOpenError());
    COMMTIMEOUTS values{};
    values.ReadIntervalTimeout = timeouts.readIntervalMs;
    values.ReadTotalTimeoutMultiplier = timeouts.readTotalPerByteMs;
    values.ReadTotalTimeoutConstant = timeouts.readTotalConstantMs;
    values.WriteTotalTimeoutMultiplier = timeouts.writeTotalPerByteMs;
    values.WriteTotalTimeoutConstant = timeouts.writeTotalConstantMs;
    return SetCommTimeouts(handle_.get(), &values) ? true : Fail();
  }

  bool Write(const void* data, uint32_t size, uint32_t& written) override {
    written = 0;
    if (!IsOpen()) return Fail(NotOpenError());
    DWORD count = 0;
    bool ok = WriteFile(handle_.get(), data, size, &count, nullptr) != FALSE;
    written = count;
    if (!ok) {
      Fail();
    } else if (count < size) {
      // When the write timeouts run out, Windows ends the write successfully
      // with fewer bytes than asked; that is a failure all the same.
      ok = Fail(SystemErrorOf(ERROR_TIMEOUT));
    }
    // Bytes a stalled line never took are dropped, so that closing the port
    // cannot wait on them.
    if (!ok) PurgeComm(handle_.get(), PURGE_TXABORT | PURGE_TXCLEAR);
    return ok;
  }

  bool Read(void* data, uint32_t size, uint32_t& received) override {
    received = 0;
    if (!IsOpen()) return Fail(NotOpenError());
    DWORD count = 0;
    // A read that times out succeeds with the bytes that came, maybe none.
    if (!ReadFile(handle_.get(), data, size, &count, nullptr)) return Fail();
    received = count;
    return true;
  }

  void Close() override {
    handle_.Reset();
    haveState_ = false;
  }

  SystemError LastError() const override { return lastError_; }

 private:
  bool IsOpen() const { return handle_.valid(); }

  // Keeps the port's whole state, so that ApplySettings changes only what the
  // caller may change.
  bool ReadState() {
    if (!IsOpen()) return Fail(NotOpenError());
    DCB state{};
    state.DCBlength = sizeof state;
    if (!GetCommState(handle_.get(), &state)) return Fail();
    state_ = state;
    haveState_ = true;
    return true;
  }

  // Records the error (by default the calling thread's last one) and returns
  // false.
  bool Fail(SystemError error = LastSystemError()) {
    lastError_ = std::move(error);
    return false;
  }

  win32::Handle handle_;
  DCB state_{};
  bool haveState_ = false;
  SystemError lastError_;
};

}  // namespace

std::unique_ptr<SerialDevice> CreateLocalSerialDevice() {
  return std::make_unique<Win32SerialDevice>();
}

}  // namespace platform
