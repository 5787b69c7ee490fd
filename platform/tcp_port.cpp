// The shared part of the network ports (tcp_port.h): connection, open within
// a budget, owed bytes, the server's line time, input for Read, and close.
#include "tcp_port.h"

#include <algorithm>
#include <thread>

#include "platform/port_name.h"

namespace platform {

namespace {

using std::chrono::milliseconds;

// The pause before a server that turned us away is asked again.
constexpr milliseconds kRetryPause{20};
// A call's second (kCallBudget) is what the close gives the server when no
// write timeout was set, and what a text that the line carries within it
// takes in all, the allowance below included.
// The server hands its device the bytes in its own time, and a device that
// reports no queue (a pseudo-terminal) passes them on to its reader through
// a kernel worker that a busy system may keep waiting: a session that wrote
// lasts this much beyond its line's time before it ends and the server
// flushes the device.
constexpr milliseconds kDeviceAllowance{50};

// Data the server sends (a display's replies, if any) is kept up to this much
// for Read, as a serial driver's input queue is; more is dropped.
constexpr size_t kInputQueueBytes = 4096;
// Each look for what the server sent takes at most this many pieces, so that
// a server that sends without end cannot hold a call up.
constexpr int kMaxPiecesPerLook = 16;

}  // namespace

bool TcpPort::OpenWithin(const std::string& deviceName, milliseconds budget) {
  Close();
  const std::optional<NetworkPortName> name = ParseNetworkPortName(deviceName);
  if (!name) {
    return Fail(ErrorOf(
        std::errc::invalid_argument,
        "not a network port name (socket://HOST:PORT or rfc2217://HOST:PORT): " + deviceName));
  }
  const SteadyClock::time_point deadline = SteadyClock::now() + std::max(budget, milliseconds(0));
  settings_ = SerialSettings{};
  for (;;) {
    if (!connection_.Connect(name->host, name->port, deadline)) {
      return Fail(connection_.LastError());
    }
    if (StartSession(deadline)) return true;
    // A server of one port turns a newcomer away while the session before is
    // still closing (ser2net says "Port already in use" and hangs up): a
    // session that the server ended before it started is tried again while
    // the budget lasts.
    if (IsOpen() || SteadyClock::now() + kRetryPause >= deadline) {
      connection_.Close();
      return false;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

// The settings last applied; before any, what the server said its port had,
// or 9600 8N1 where the server keeps them to itself.
bool TcpPort::ReadSettings(SerialSettings& settings) {
  if (!IsOpen()) return NotOpen();
  settings = settings_;
  return true;
}

bool TcpPort::ApplySettings(const SerialSettings& settings) {
  if (!IsOpen()) return NotOpen();
  if (!SetLine(settings)) return false;
  settings_ = settings;
  return true;
}

bool TcpPort::ApplyTimeouts(const SerialTimeouts& timeouts) {
  if (!IsOpen()) return NotOpen();
  timeouts_ = timeouts;
  return true;
}

bool TcpPort::Write(const void* data, uint32_t size, uint32_t& written) {
  written = 0;
  if (!IsOpen()) return NotOpen();
  const SteadyClock::time_point deadline = WriteDeadline(timeouts_, size).When();
  // What the server sent meanwhile is taken in first: a connection it has
  // closed fails here, before any byte is taken for written.
  if (!TakeWhatArrived()) return false;

  std::vector<size_t> unitEnds;
  const std::string encoded =
      Encode(std::string_view(static_cast<const char*>(data), size), unitEnds);
  const std::string wire = owed_ + encoded;
  size_t sent = 0;
  const bool ok = connection_.Send(wire.data(), wire.size(), deadline, sent);
  if (sent < owed_.size()) {
    owed_.erase(0, sent);
  } else {
    // A byte counts as written once the first of its encoded bytes went; the
    // rest of it (Telnet's second IAC, or the NUL after a CR) is owed to the
    // stream before anything else, so that it stays whole.
    const size_t encodedSent = sent - owed_.size();
    owed_.clear();
    size_t units = 0;
    while (units < unitEnds.size() && (units == 0 ? 0 : unitEnds[units - 1]) < encodedSent) {
      ++units;
    }
    written = static_cast<uint32_t>(units);
    if (units > 0) owed_ = encoded.substr(encodedSent, unitEnds[units - 1] - encodedSent);
  }
  // The server's line needs the wire time of what it was handed.
  const SteadyClock::time_point now = SteadyClock::now();
  if (lineFreeAt_ <= now) busySince_ = now;
  lineFreeAt_ = std::max(lineFreeAt_, now) + WireTime(written, settings_.baudRate);
  if (ok) return true;
  // A stalled server gets no more time at the close.
  writeFailed_ = true;
  return Fail(connection_.LastError());
}

bool TcpPort::Read(void* data, uint32_t size, uint32_t& received) {
  received = 0;
  if (!IsOpen()) return NotOpen();
  const ReadTimer timer(timeouts_, size);
  char* bytes = static_cast<char*>(data);
  for (;;) {
    const size_t count = std::min<size_t>(size - received, input_.size());
    std::copy_n(input_.begin(), count, bytes + received);
    input_.erase(0, count);
    received += static_cast<uint32_t>(count);
    if (received == size) return true;
    const Deadline deadline = timer.Next(received);
    if (deadline.Passed()) return true;
    size_t taken = 0;
    if (!TakeOnePiece(deadline.When(), taken)) return false;
  }
}

bool TcpPort::Drain(milliseconds grace) {
  if (!IsOpen()) return NotOpen();
  const SteadyClock::time_point deadline =
      std::max(lineFreeAt_, SteadyClock::now()) + std::max(grace, milliseconds(0));
  if (!SendWithOwed("", deadline)) return false;
  if (!ConfirmReceipt(deadline)) {
    return TimedOut("the server did not take every byte within " + std::to_string(grace.count()) +
                    " ms of the line's time");
  }
  // A server's device that reports no queue (a pseudo-terminal) hands its
  // reader the bytes at the line's pace: they have arrived once the line
  // could have carried them.
  std::this_thread::sleep_until(lineFreeAt_);
  // A server that turned the session away (a raw server of a port that is
  // still busy takes the bytes and hangs up) has dropped them: that shows
  // as a closed connection by now.
  return TakeWhatArrived();
}

void TcpPort::Close() {
  if (IsOpen() && !writeFailed_) {
    // As a local port gives queued output the write timeout to leave, the
    // server gets it to take everything (a second when none was set), bytes
    // owed to the stream included; a line that still carries more than that
    // gets its wire time. That is the whole close: the confirmation, the
    // line's time and the server's end of the session all fit in it, and a
    // server that has not confirmed by then gets no more.
    const SteadyClock::time_point deadline =
        std::max(SteadyClock::now() + (timeouts_.writeTotalConstantMs != 0
                                           ? milliseconds(timeouts_.writeTotalConstantMs)
                                           : kCallBudget),
                 lineFreeAt_);
    if (SendWithOwed("", deadline) && ConfirmReceipt(deadline)) {
      // A server ends its side by flushing the port's queues (ser2net does),
      // and a device that reports no queue (a pseudo-terminal) loses what it
      // has not yet passed on to its reader: the session lasts until the line
      // could have carried everything, and a moment more where that keeps
      // within the text's second, as a local port's close waits for its
      // queue.
      const SteadyClock::time_point end =
          std::max(lineFreeAt_, std::min(lineFreeAt_ + kDeviceAllowance, busySince_ + kCallBudget));
      std::this_thread::sleep_until(std::min(end, deadline));
      connection_.Finish(deadline);
    }
  }
  connection_.Close();
  writeFailed_ = false;
  lineFreeAt_ = {};
  busySince_ = {};
  owed_.clear();
  input_.clear();
  timeouts_ = SerialTimeouts{};
}

bool TcpPort::Fail(SystemError error) {
  lastError_ = std::move(error);
  return false;
}

bool TcpPort::NotOpen() { return Fail(NotOpenError()); }

bool TcpPort::Broken() {
  lastError_ = connection_.LastError();
  connection_.Close();
  return false;
}

bool TcpPort::TimedOut(std::string why) {
  if (!IsOpen()) return false;  // Broken() said why
  return Fail(ErrorOf(std::errc::timed_out, std::move(why)));
}

bool TcpPort::SendWithOwed(const std::string& bytes, SteadyClock::time_point deadline) {
  const std::string wire = owed_ + bytes;
  size_t sent = 0;
  if (!connection_.Send(wire.data(), wire.size(), deadline, sent)) return Broken();
  owed_.clear();
  return true;
}

// Takes in one piece of what the server sent, waiting until deadline for it
// (taken: its size, 0 when none came), and sends what the protocol calls
// for. False when the connection failed or the server closed it.
bool TcpPort::TakeOnePiece(SteadyClock::time_point deadline, size_t& taken) {
  char buffer[4096];
  if (!connection_.Receive(buffer, sizeof buffer, deadline, taken)) return Broken();
  if (taken == 0) return true;
  std::string data;
  std::string answers;
  Decode(std::string_view(buffer, taken), data, answers);
  input_.append(data, 0, kInputQueueBytes - std::min(input_.size(), kInputQueueBytes));
  if (answers.empty()) return true;
  // Answers are a few bytes and go without waiting; what the server does not
  // take now goes ahead of the next data.
  const std::string wire = owed_ + answers;
  size_t sent = 0;
  if (!connection_.Send(wire.data(), wire.size(), SteadyClock::now(), sent) &&
      connection_.LastError().code != std::errc::timed_out) {
    return Broken();
  }
  owed_ = wire.substr(sent);
  return true;
}

// Takes in what the server has sent by now, without waiting.
bool TcpPort::TakeWhatArrived() {
  for (int piece = 0; piece < kMaxPiecesPerLook; ++piece) {
    size_t taken = 0;
    if (!TakeOnePiece(SteadyClock::now(), taken)) return false;
    if (taken == 0) break;
  }
  return true;
}

}  // namespace platform
