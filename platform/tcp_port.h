// What the two kinds of network port share (as pyserial's URL handlers share
// serialutil): the connection to the server and the open within a budget,
// the bytes owed to the stream, the time the server's line needs for what it
// was handed, the input kept for Read, and the orderly close. The protocols
// themselves live in raw_tcp_port.cpp ("socket://") and rfc2217_port.cpp
// ("rfc2217://").
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_device.h"
#include "platform/timeout.h"
#include "tcp_connection.h"

namespace platform {

class TcpPort : public SerialDevice {
 public:
  bool Open(const std::string& deviceName) override { return OpenWithin(deviceName, kCallBudget); }
  bool OpenWithin(const std::string& deviceName, std::chrono::milliseconds budget) override;
  bool ReadSettings(SerialSettings& settings) override;
  bool ApplySettings(const SerialSettings& settings) override;
  bool ApplyTimeouts(const SerialTimeouts& timeouts) override;
  bool Write(const void* data, uint32_t size, uint32_t& written) override;
  bool Read(void* data, uint32_t size, uint32_t& received) override;
  bool Drain(std::chrono::milliseconds grace) override;
  bool HasGone() override { return IsOpen() && !TakeWhatArrived(); }
  void Close() override;
  SystemError LastError() const override { return lastError_; }

 protected:
  // The protocol's part of the session, which each kind of port gives.

  // Starts the session on a new connection, before deadline. False fails
  // the open; when the server has ended the connection meanwhile (it turned
  // us away), the open tries again while its budget lasts.
  virtual bool StartSession(SteadyClock::time_point deadline) = 0;
  // Sets the server's line to settings; true when the protocol leaves the
  // line to the server.
  virtual bool SetLine(const SerialSettings& settings) = 0;
  // data as it goes on the connection; unitEnds receives, for each byte of
  // data, the length of the encoded text up to and including it.
  virtual std::string Encode(std::string_view data, std::vector<size_t>& unitEnds) const = 0;
  // Splits what the server sent into data and the answers to send back.
  virtual void Decode(std::string_view bytes, std::string& data, std::string& answers) = 0;
  // Waits until deadline for the server to show that it has read everything
  // sent so far; true where the protocol cannot ask.
  virtual bool ConfirmReceipt(SteadyClock::time_point deadline) = 0;

  // Helpers for the protocols.
  bool IsOpen() const { return connection_.IsOpen(); }
  bool Fail(SystemError error);
  // The connection failed or the stream is no longer whole: it is closed,
  // and the error says why.
  bool Broken();
  // Sends what is owed to the stream and then bytes, before deadline.
  bool SendWithOwed(const std::string& bytes, SteadyClock::time_point deadline);
  // Takes in what the server sends until done() or deadline. False when the
  // deadline came first or the connection failed (its error recorded).
  template <typename Done>
  bool WaitUntil(SteadyClock::time_point deadline, Done done) {
    while (!done()) {
      if (!IsOpen() || SteadyClock::now() >= deadline) return false;
      size_t taken = 0;
      if (!TakeOnePiece(deadline, taken)) return false;
    }
    return true;
  }
  // A wait that ended without an answer: the connection's failure when it
  // failed, otherwise why.
  bool TimedOut(std::string why);

  SerialSettings settings_;  // as last applied, or as the server told them

 private:
  bool NotOpen();
  bool TakeOnePiece(SteadyClock::time_point deadline, size_t& taken);
  bool TakeWhatArrived();

  TcpConnection connection_;
  bool writeFailed_ = false;
  SteadyClock::time_point lineFreeAt_;  // when the server's line has carried all
  SteadyClock::time_point busySince_;   // when the line last began to carry from idle
  std::string owed_;                    // protocol bytes that must go before any more data
  std::string input_;                   // data received, not yet read
  SerialTimeouts timeouts_;
  SystemError lastError_;
};

}  // namespace platform
