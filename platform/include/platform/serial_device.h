// A serial device, opened for exclusive use.
//
// The operations follow the steps a driver takes with a Windows COM port (open,
// read the settings, size the queues, apply settings, apply timeouts, write,
// close), so the same algorithm runs on every system and tests can put a fake
// in place of the real device.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "platform/error.h"

namespace platform {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : uint8_t { One, OneAndHalf, Two };

// The line settings a caller may change. ReadSettings fills them from the port;
// ApplySettings applies them on top of everything else the port had when its
// settings were last read (flow control included), which stays as it was.
struct SerialSettings {
  uint32_t baudRate = 9600;
  uint8_t dataBits = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
};

// Timeouts in milliseconds, with the meaning Windows gives them. A value of 0
// means that component does not count; when all of them are 0, reads and
// writes wait as long as it takes.
//  - read: a read returns when readIntervalMs passes between two bytes, or
//    when readTotalConstantMs + readTotalPerByteMs * bytes asked has passed;
//  - write: a write fails when writeTotalConstantMs +
//    writeTotalPerByteMs * bytes has passed before every byte was handed over.
struct SerialTimeouts {
  uint32_t readIntervalMs = 0;
  uint32_t readTotalPerByteMs = 0;
  uint32_t readTotalConstantMs = 0;
  uint32_t writeTotalPerByteMs = 0;
  uint32_t writeTotalConstantMs = 0;
};

// A device owns the system's handle of an open port: it is never copied, so
// that the handle is closed exactly once.
class SerialDevice {
 public:
  SerialDevice() = default;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;
  virtual ~SerialDevice() = default;

  // Opens the device for reading and writing, for exclusive use, only if it
  // exists (nothing is ever created). Device names are port names, with or
  // without a trailing ":" ("COM1:", "/dev/ttyUSB0"), mapped to the system's
  // names as platform/port_name.h says. False when it does not exist, is not a
  // serial device the system can open, or another party holds it.
  //
  // A network port name ("socket://HOST:PORT", "rfc2217://HOST:PORT")
  // connects to a server of a serial port instead, within one second in all
  // (resolving the name included). Over raw TCP
  // the line settings are the server's and applying them succeeds without
  // effect; over RFC 2217 they are set through the server, which must
  // confirm them within a second. Exclusive use is the server's business.
  // Writes keep the write timeouts; a connection the server closed fails the
  // next call at once.
  virtual bool Open(const std::string& deviceName) = 0;

  // Open, taking no longer than budget in all (name resolution, connection
  // and the server's confirmations of a network port). Local ports open
  // without waiting and ignore it.
  virtual bool OpenWithin(const std::string& deviceName, std::chrono::milliseconds budget) {
    static_cast<void>(budget);
    return Open(deviceName);
  }

  // Reads the port's current line settings. False on failure (also when the
  // open file is not a serial device).
  virtual bool ReadSettings(SerialSettings& settings) = 0;

  // Asks for input and output queues of these sizes, in bytes. Only Windows
  // lets a caller size them; elsewhere the driver (or the network port's
  // server) sizes its own, and the sizes are accepted so that one algorithm
  // runs on every system.
  virtual bool SetQueueSizes(uint32_t inputBytes, uint32_t outputBytes) {
    static_cast<void>(inputBytes);
    static_cast<void>(outputBytes);
    return true;
  }

  // Applies settings on top of those last read (see SerialSettings).
  virtual bool ApplySettings(const SerialSettings& settings) = 0;

  virtual bool ApplyTimeouts(const SerialTimeouts& timeouts) = 0;

  // Writes size bytes; written receives how many were handed over. False when
  // the write fails or times out.
  virtual bool Write(const void* data, uint32_t size, uint32_t& written) = 0;

  // Reads up to size bytes within the read timeouts; received gets the count
  // (0 when none came in time). False on failure.
  virtual bool Read(void* data, uint32_t size, uint32_t& received) = 0;

  // Waits until everything written has left for the line, for no longer than
  // the line needs to carry what is still on its way plus grace (a network
  // port: until the server has taken every byte and its line could have
  // carried them). Call it before Close where every byte must arrive: Close
  // gives queued output only the write timeout. False when the bytes could
  // not all leave in that time or the device failed; LastError says why.
  // Devices whose writes return only once their bytes have left have nothing
  // to wait for.
  virtual bool Drain(std::chrono::milliseconds grace) {
    static_cast<void>(grace);
    return true;
  }

  // Whether an open device has gone, as far as can be told without writing
  // or waiting: a local device has hung up (unplugged, or a pseudo-terminal
  // whose other side closed), the server of a network port has ended its
  // session. Takes in what has arrived meanwhile. False when it cannot tell.
  virtual bool HasGone() { return false; }

  // What a watch waits on to learn that the open device has hung up (a
  // descriptor, see platform/port_watch.h), or -1 where there is none.
  virtual int HangUpHandle() const { return -1; }

  // Closes the device if it is open. After a failed write, bytes still queued
  // are dropped so that closing a stalled line cannot hang.
  virtual void Close() = 0;

  // The error recorded by the last failed operation.
  virtual SystemError LastError() const = 0;
};

// A serial device, closed, that opens local and network port names alike.
std::unique_ptr<SerialDevice> CreateSerialDevice();

}  // namespace platform
