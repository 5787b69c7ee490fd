// A serial port served over TCP: raw ("socket://HOST:PORT": the bytes as they
// are, the line settings the server's own) or Telnet with RFC 2217's
// COM-PORT-OPTION ("rfc2217://HOST:PORT": the line settings set through the
// server). It behaves as a local port does for its callers: writes within
// their timeouts, a failure as soon as the server is gone.
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "devices.h"
#include "platform/port_name.h"
#include "tcp_connection.h"
#include "telnet.h"

namespace platform {

namespace {

using std::chrono::milliseconds;

// What opening may take in all: resolving, connecting and, for RFC 2217, the
// server's confirmation of the first line settings. The same again for each
// later change of settings.
constexpr milliseconds kOpenBudget{1000};
constexpr milliseconds kSettingsBudget{1000};
// The pause before a server that turned us away is asked again.
constexpr milliseconds kRetryPause{20};

// Data the server sends (a display's replies, if any) is kept up to this much
// for Read, as a serial driver's input queue is; more is dropped.
constexpr size_t kInputQueueBytes = 4096;
// Each look for what the server sent takes at most this many pieces, so that
// a server that sends without end cannot hold a call up.
constexpr int kMaxPiecesPerLook = 16;

using Deadline = std::optional<SteadyClock::time_point>;

// The moment a call must be over by (as in the local device): constant +
// perByte * bytes milliseconds from now, or none when that comes to 0.
Deadline DeadlineFor(uint32_t constantMs, uint32_t perByteMs, uint32_t bytes) {
  const uint64_t ms = constantMs + static_cast<uint64_t>(perByteMs) * bytes;
  if (ms == 0) return std::nullopt;
  return SteadyClock::now() + milliseconds(ms);
}

// "No deadline" as a moment the connection understands: a year away.
SteadyClock::time_point OrNever(Deadline deadline) {
  return deadline ? *deadline : SteadyClock::now() + std::chrono::hours(24 * 365);
}

SystemError ErrorOf(std::errc code, std::string text) {
  return {static_cast<int>(code), std::move(text)};
}

// The line settings in RFC 2217's codes, with their names for messages.
struct ParityCode {
  Parity parity;
  uint8_t code;
  const char* name;
};
constexpr ParityCode kParityCodes[] = {
    {Parity::None, telnet::kParityNone, "none"},    {Parity::Odd, telnet::kParityOdd, "odd"},
    {Parity::Even, telnet::kParityEven, "even"},    {Parity::Mark, telnet::kParityMark, "mark"},
    {Parity::Space, telnet::kParitySpace, "space"},
};
struct StopSizeCode {
  StopBits stopBits;
  uint8_t code;
  const char* name;
};
constexpr StopSizeCode kStopSizeCodes[] = {
    {StopBits::One, telnet::kStopOne, "1 stop bit"},
    {StopBits::Two, telnet::kStopTwo, "2 stop bits"},
    {StopBits::OneAndHalf, telnet::kStopOneAndHalf, "1.5 stop bits"},
};

// The row of table whose code is code, or null.
template <typename Row, size_t N>
const Row* ByCode(const Row (&table)[N], uint8_t code) {
  for (const Row& row : table) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

std::string ParityName(uint8_t value) {
  const ParityCode* row = ByCode(kParityCodes, value);
  return row != nullptr ? row->name : "parity " + std::to_string(value);
}

std::string StopSizeName(uint8_t value) {
  const StopSizeCode* row = ByCode(kStopSizeCodes, value);
  return row != nullptr ? row->name : "stop size " + std::to_string(value);
}

std::string BaudRateName(std::string_view value) {
  if (value.size() != 4) return "an unreadable baud rate";
  uint32_t baud = 0;
  for (char c : value) baud = (baud << 8) | static_cast<uint8_t>(c);
  return std::to_string(baud) + " baud";
}
std::string DataSizeName(std::string_view value) {
  return value.size() == 1 ? std::to_string(static_cast<uint8_t>(value[0])) + " data bits"
                           : "an unreadable data size";
}
std::string ParityValueName(std::string_view value) {
  return value.size() == 1 ? ParityName(static_cast<uint8_t>(value[0])) + " parity"
                           : "an unreadable parity";
}
std::string StopSizeValueName(std::string_view value) {
  return value.size() == 1 ? StopSizeName(static_cast<uint8_t>(value[0]))
                           : "an unreadable stop size";
}

// One COM-PORT-OPTION setting: its command, the value asked for, and how to
// name a value in a message.
struct Setting {
  uint8_t command;
  std::string value;
  std::string (*name)(std::string_view value);
};

bool IsTimeout(const SystemError& error) {
  return error.code == static_cast<int>(std::errc::timed_out);
}

class NetworkPort final : public SerialDevice {
 public:
  ~NetworkPort() override { Close(); }

  bool Open(const std::string& deviceName) override {
    Close();
    const std::optional<NetworkPortName> name = ParseNetworkPortName(deviceName);
    if (!name) {
      return Fail(ErrorOf(
          std::errc::invalid_argument,
          "not a network port name (socket://HOST:PORT or rfc2217://HOST:PORT): " + deviceName));
    }
    openDeadline_ = SteadyClock::now() + kOpenBudget;
    telnet_ = name->protocol == NetworkProtocol::kRfc2217;
    settings_ = SerialSettings{};
    for (;;) {
      if (!connection_.Connect(name->host, name->port, openDeadline_)) {
        return Fail(connection_.LastError());
      }
      if (!telnet_ || StartTelnet()) break;
      // A server of one port turns a newcomer away while the session before
      // is still closing (ser2net says "Port already in use" and hangs up):
      // a session that the server ended before it told the port's settings
      // is tried again while the budget lasts.
      if (IsOpen() || SteadyClock::now() + kRetryPause >= openDeadline_) {
        connection_.Close();
        return false;
      }
      std::this_thread::sleep_for(kRetryPause);
    }
    settingsConfirmed_ = false;
    return true;
  }

  // The settings last applied; before any, what an RFC 2217 server said its
  // port had, or 9600 8N1 over raw TCP, where the server keeps them to
  // itself.
  bool ReadSettings(SerialSettings& settings) override {
    if (!IsOpen()) return NotOpen();
    settings = settings_;
    return true;
  }

  // The server sizes its queues; the sizes are accepted as a local port on
  // POSIX systems accepts them.
  bool SetQueueSizes(uint32_t, uint32_t) override { return IsOpen() ? true : NotOpen(); }

  bool ApplySettings(const SerialSettings& settings) override {
    if (!IsOpen()) return NotOpen();
    // Over raw TCP the line settings are the server's business.
    if (telnet_ && !ApplyThroughServer(settings)) return false;
    settings_ = settings;
    return true;
  }

  bool ApplyTimeouts(const SerialTimeouts& timeouts) override {
    if (!IsOpen()) return NotOpen();
    timeouts_ = timeouts;
    return true;
  }

  bool Write(const void* data, uint32_t size, uint32_t& written) override {
    written = 0;
    if (!IsOpen()) return NotOpen();
    const auto deadline =
        OrNever(DeadlineFor(timeouts_.writeTotalConstantMs, timeouts_.writeTotalPerByteMs, size));
    // What the server sent meanwhile is taken in first: a connection it has
    // closed fails here, before any byte is taken for written.
    if (!TakeWhatArrived()) return false;

    const std::string_view bytes(static_cast<const char*>(data), size);
    std::vector<size_t> unitEnds;
    const std::string encoded = telnet_ ? client_.Encode(bytes, &unitEnds) : std::string(bytes);
    const std::string wire = owed_ + encoded;
    size_t sent = 0;
    const bool ok = connection_.Send(wire.data(), wire.size(), deadline, sent);
    if (sent < owed_.size()) {
      owed_.erase(0, sent);
    } else {
      const size_t encodedSent = sent - owed_.size();
      owed_.clear();
      if (!telnet_) {
        written = static_cast<uint32_t>(encodedSent);
      } else {
        // A byte counts as written once the first of its encoded bytes went;
        // the rest of it (the second IAC, or the NUL after a CR) is owed to
        // the stream before anything else, so that it stays whole.
        size_t units = 0;
        while (units < unitEnds.size() && (units == 0 ? 0 : unitEnds[units - 1]) < encodedSent) {
          ++units;
        }
        written = static_cast<uint32_t>(units);
        if (units > 0) owed_ = encoded.substr(encodedSent, unitEnds[units - 1] - encodedSent);
      }
    }
    // The server's line needs the wire time of what it was handed.
    const SteadyClock::time_point now = SteadyClock::now();
    lineFreeAt_ = std::max(lineFreeAt_, now) + WireTime(written);
    if (ok) return true;
    // A stalled server gets no more time at the close.
    writeFailed_ = true;
    return Fail(connection_.LastError());
  }

  bool Read(void* data, uint32_t size, uint32_t& received) override {
    received = 0;
    if (!IsOpen()) return NotOpen();
    // As on Windows, an interval of MAXDWORD with both totals 0 means: take
    // what has already arrived and return at once.
    const bool atOnce = timeouts_.readIntervalMs == UINT32_MAX &&
                        timeouts_.readTotalPerByteMs == 0 && timeouts_.readTotalConstantMs == 0;
    const Deadline total =
        atOnce ? SteadyClock::now()
               : DeadlineFor(timeouts_.readTotalConstantMs, timeouts_.readTotalPerByteMs, size);
    char* bytes = static_cast<char*>(data);
    for (;;) {
      const size_t count = std::min<size_t>(size - received, input_.size());
      std::copy_n(input_.begin(), count, bytes + received);
      input_.erase(0, count);
      received += static_cast<uint32_t>(count);
      if (received == size) return true;

      Deadline deadline = total;
      if (timeouts_.readIntervalMs != 0 && !atOnce && received > 0) {
        const SteadyClock::time_point gap =
            SteadyClock::now() + milliseconds(timeouts_.readIntervalMs);
        deadline = deadline ? std::min(*deadline, gap) : gap;
      }
      if (deadline && SteadyClock::now() >= *deadline) return true;
      size_t taken = 0;
      if (!TakeOnePiece(OrNever(deadline), taken)) return false;
    }
  }

  void Close() override {
    if (IsOpen() && !writeFailed_) {
      // As a local port gives queued output the write timeout to leave, the
      // server gets it to take everything (a second when none was set),
      // bytes owed to the Telnet stream included.
      const auto deadline = SteadyClock::now() + (timeouts_.writeTotalConstantMs != 0
                                                      ? milliseconds(timeouts_.writeTotalConstantMs)
                                                      : kSettingsBudget);
      // Over RFC 2217 an answer to a last question shows that the server
      // has read everything sent before it, before the session ends.
      std::string last = owed_;
      if (telnet_) {
        client_.ForgetAnswers();
        last += telnet::ComPortCommand(telnet::kSetDataSize, std::string(1, '\0'));
      }
      size_t sent = 0;
      if (connection_.Send(last.data(), last.size(), deadline, sent)) {
        if (telnet_) {
          WaitUntil(deadline, [&] { return client_.Answer(telnet::kSetDataSize).has_value(); });
        }
        // A server ends its side by flushing the port's queues (ser2net does),
        // and a device that reports no queue (a pseudo-terminal) loses what its
        // reader has not taken yet: the session lasts until the line could
        // have carried everything, as a local port's close waits for its queue.
        std::this_thread::sleep_until(std::min(lineFreeAt_, deadline));
        connection_.Finish(deadline);
      }
    }
    connection_.Close();
    writeFailed_ = false;
    owed_.clear();
    input_.clear();
    timeouts_ = SerialTimeouts{};
  }

  SystemError LastError() const override { return lastError_; }

 private:
  bool IsOpen() const { return connection_.IsOpen(); }

  // How long bytes take on the server's line at the settings last applied
  // (ten bit times each at 8N1).
  SteadyClock::duration WireTime(size_t bytes) const {
    const uint32_t baud = settings_.baudRate != 0 ? settings_.baudRate : 9600;
    return std::chrono::microseconds(static_cast<int64_t>(bytes) * 10'000'000 / baud);
  }

  bool Fail(SystemError error) {
    lastError_ = std::move(error);
    return false;
  }
  bool NotOpen() { return Fail(ErrorOf(std::errc::bad_file_descriptor, "the port is not open")); }

  // The connection failed or the stream is no longer whole: it is of no
  // more use, and the error says why.
  bool Broken() {
    lastError_ = connection_.LastError();
    connection_.Close();
    return false;
  }

  // Takes in one piece of what the server sent, waiting until deadline for
  // it (taken: its size, 0 when none came), and sends what the Telnet
  // options call for. False when the connection failed or the server closed
  // it.
  bool TakeOnePiece(SteadyClock::time_point deadline, size_t& taken) {
    char buffer[4096];
    if (!connection_.Receive(buffer, sizeof buffer, deadline, taken)) return Broken();
    if (taken == 0) return true;
    std::string data;
    std::string answers;
    if (telnet_) {
      client_.Receive(std::string_view(buffer, taken), data, answers);
    } else {
      data.assign(buffer, taken);
    }
    input_.append(data, 0, kInputQueueBytes - std::min(input_.size(), kInputQueueBytes));
    if (answers.empty()) return true;
    // Answers are a few bytes and go without waiting; what the server does
    // not take now goes ahead of the next data.
    const std::string wire = owed_ + answers;
    size_t sent = 0;
    if (!connection_.Send(wire.data(), wire.size(), SteadyClock::now(), sent) &&
        !IsTimeout(connection_.LastError())) {
      return Broken();
    }
    owed_ = wire.substr(sent);
    return true;
  }

  // Takes in what the server has sent by now, without waiting.
  bool TakeWhatArrived() {
    for (int piece = 0; piece < kMaxPiecesPerLook; ++piece) {
      size_t taken = 0;
      if (!TakeOnePiece(SteadyClock::now(), taken)) return false;
      if (taken == 0) break;
    }
    return true;
  }

  // Sets the line through the server and waits for it to confirm each
  // setting: the first time within what is left of the open's budget, later
  // within kSettingsBudget.
  bool ApplyThroughServer(const SerialSettings& settings) {
    uint8_t parity = telnet::kParityNone;
    for (const ParityCode& row : kParityCodes) {
      if (row.parity == settings.parity) parity = row.code;
    }
    uint8_t stopSize = telnet::kStopOne;
    for (const StopSizeCode& row : kStopSizeCodes) {
      if (row.stopBits == settings.stopBits) stopSize = row.code;
    }
    // A baud rate of 0 and a data size of 0 would ask the server for its
    // current values instead of setting them.
    if (settings.baudRate == 0 || settings.dataBits < 5 || settings.dataBits > 8) {
      return Fail(ErrorOf(std::errc::invalid_argument, "line settings out of range"));
    }
    const Setting wanted[] = {
        {telnet::kSetBaudRate, telnet::BaudRateValue(settings.baudRate), BaudRateName},
        {telnet::kSetDataSize, std::string(1, static_cast<char>(settings.dataBits)), DataSizeName},
        {telnet::kSetParity, std::string(1, static_cast<char>(parity)), ParityValueName},
        {telnet::kSetStopSize, std::string(1, static_cast<char>(stopSize)), StopSizeValueName},
    };
    const SteadyClock::time_point deadline =
        settingsConfirmed_ ? SteadyClock::now() + kSettingsBudget : openDeadline_;
    const auto budgetMs = settingsConfirmed_ ? kSettingsBudget.count() : kOpenBudget.count();

    client_.ForgetAnswers();
    std::string commands = owed_;
    for (const Setting& setting : wanted) {
      commands += telnet::ComPortCommand(setting.command, setting.value);
    }
    size_t sent = 0;
    if (!connection_.Send(commands.data(), commands.size(), deadline, sent)) return Broken();
    owed_.clear();

    const auto confirmed = [&] {
      return std::all_of(std::begin(wanted), std::end(wanted),
                         [&](const Setting& s) { return client_.Answer(s.command).has_value(); });
    };
    if (!WaitUntil(deadline, confirmed)) {
      std::string missing;
      for (const Setting& setting : wanted) {
        if (client_.Answer(setting.command)) continue;
        missing += (missing.empty() ? "" : ", ") + setting.name(setting.value);
      }
      return TimedOut("the server did not confirm " + missing + " within " +
                      std::to_string(budgetMs) + " ms");
    }
    for (const Setting& setting : wanted) {
      const std::string& answer = *client_.Answer(setting.command);
      if (answer != setting.value) {
        return Fail(ErrorOf(std::errc::invalid_argument, "the server set " + setting.name(answer) +
                                                             " when asked for " +
                                                             setting.name(setting.value)));
      }
    }
    settingsConfirmed_ = true;
    return true;
  }

  // Asks for the Telnet options, waits for the server to agree to
  // COM-PORT-OPTION and reads the port's current settings from it, all
  // within the open's budget. The server's answer also shows that it has
  // the port open for us: a server that turns us away agrees to the
  // options first. False when the server refuses, does not answer in time,
  // or ends the connection (which is then closed).
  bool StartTelnet() {
    client_ = telnet::Client{};
    owed_.clear();
    const std::string requests = client_.Start();
    size_t sent = 0;
    if (!connection_.Send(requests.data(), requests.size(), openDeadline_, sent)) return Broken();
    if (!WaitUntil(openDeadline_,
                   [&] { return client_.comPortOption() != telnet::OptionState::kRequested; })) {
      return TimedOut("the server did not agree to RFC 2217 (COM-PORT-OPTION) within " +
                      std::to_string(kOpenBudget.count()) + " ms");
    }
    if (client_.comPortOption() != telnet::OptionState::kOn) {
      return Fail(ErrorOf(std::errc::protocol_not_supported,
                          "the server refused RFC 2217 (COM-PORT-OPTION): it serves no line "
                          "settings; use socket:// for a raw TCP port"));
    }

    // A value of 0 asks for the current one.
    constexpr uint8_t kQueries[] = {telnet::kSetBaudRate, telnet::kSetDataSize, telnet::kSetParity,
                                    telnet::kSetStopSize};
    client_.ForgetAnswers();
    std::string queries;
    for (uint8_t command : kQueries) {
      queries += telnet::ComPortCommand(
          command, command == telnet::kSetBaudRate ? telnet::BaudRateValue(0) : std::string(1, 0));
    }
    if (!connection_.Send(queries.data(), queries.size(), openDeadline_, sent)) return Broken();
    const auto answered = [&] {
      return std::all_of(std::begin(kQueries), std::end(kQueries),
                         [&](uint8_t command) { return client_.Answer(command).has_value(); });
    };
    if (!WaitUntil(openDeadline_, answered)) {
      return TimedOut("the server did not tell the port's settings within " +
                      std::to_string(kOpenBudget.count()) + " ms");
    }
    settings_ = SettingsFromAnswers();
    return true;
  }

  // The settings the server's answers give; what it says in a form we do
  // not know stays as before.
  SerialSettings SettingsFromAnswers() const {
    SerialSettings settings = settings_;
    const std::string& baud = *client_.Answer(telnet::kSetBaudRate);
    if (baud.size() == 4) {
      uint32_t rate = 0;
      for (char c : baud) rate = (rate << 8) | static_cast<uint8_t>(c);
      if (rate != 0) settings.baudRate = rate;
    }
    const auto single = [&](uint8_t command) {
      const std::string& value = *client_.Answer(command);
      return value.size() == 1 ? static_cast<uint8_t>(value[0]) : uint8_t{0};
    };
    if (const uint8_t size = single(telnet::kSetDataSize); size >= 5 && size <= 8) {
      settings.dataBits = size;
    }
    if (const ParityCode* row = ByCode(kParityCodes, single(telnet::kSetParity))) {
      settings.parity = row->parity;
    }
    if (const StopSizeCode* row = ByCode(kStopSizeCodes, single(telnet::kSetStopSize))) {
      settings.stopBits = row->stopBits;
    }
    return settings;
  }

  // Takes in what the server sends until done() or deadline. False when the
  // deadline came first; when the connection fails, the error is recorded.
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
  bool TimedOut(std::string why) {
    if (!IsOpen()) return false;  // Broken() said why
    return Fail(ErrorOf(std::errc::timed_out, std::move(why)));
  }

  TcpConnection connection_;
  bool telnet_ = false;
  telnet::Client client_;
  SteadyClock::time_point openDeadline_;
  bool settingsConfirmed_ = false;
  bool writeFailed_ = false;
  SteadyClock::time_point lineFreeAt_;  // when the server's line has carried all
  std::string owed_;                    // Telnet bytes that must go before any more data
  std::string input_;                   // data received, not yet read
  SerialSettings settings_;
  SerialTimeouts timeouts_;
  SystemError lastError_;
};

}  // namespace

std::unique_ptr<SerialDevice> CreateNetworkPort() { return std::make_unique<NetworkPort>(); }

}  // namespace platform
