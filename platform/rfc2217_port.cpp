// A serial port served over Telnet with RFC 2217's COM-PORT-OPTION
// ("rfc2217://HOST:PORT"): the line settings are set through the server,
// which confirms each, and data bytes are escaped as Telnet asks.
#include <algorithm>

#include "devices.h"
#include "tcp_port.h"
#include "telnet.h"

namespace platform {

namespace {

using std::chrono::milliseconds;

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

// The one byte of a setting's value, or 0 (never a valid code) when the
// value is not one byte.
uint8_t SingleByte(std::string_view value) {
  return value.size() == 1 ? static_cast<uint8_t>(value[0]) : uint8_t{0};
}

// Each setting's value named for messages.
std::string BaudRateName(std::string_view value) {
  const std::optional<uint32_t> baud = telnet::BaudRateOf(value);
  return baud ? std::to_string(*baud) + " baud" : "an unreadable baud rate";
}
std::string DataSizeName(std::string_view value) {
  return value.size() == 1 ? std::to_string(SingleByte(value)) + " data bits"
                           : "an unreadable data size";
}
std::string ParityName(std::string_view value) {
  if (value.size() != 1) return "an unreadable parity";
  const ParityCode* row = ByCode(kParityCodes, SingleByte(value));
  return (row != nullptr ? row->name : "parity " + std::to_string(SingleByte(value))) +
         std::string(" parity");
}
std::string StopSizeName(std::string_view value) {
  if (value.size() != 1) return "an unreadable stop size";
  const StopSizeCode* row = ByCode(kStopSizeCodes, SingleByte(value));
  return row != nullptr ? row->name : "stop size " + std::to_string(SingleByte(value));
}

// One COM-PORT-OPTION setting: its command, the value asked for, and how to
// name a value in a message.
struct Setting {
  uint8_t command;
  std::string value;
  std::string (*name)(std::string_view value);
};

class Rfc2217Port final : public TcpPort {
 public:
  ~Rfc2217Port() override { Close(); }

 protected:
  // Asks for the Telnet options, waits for the server to agree to
  // COM-PORT-OPTION and reads the port's current settings from it, all
  // before deadline. The server's answer also shows that it has the port
  // open for us: a server that turns us away agrees to the options first.
  // False when the server refuses, does not answer in time, or ends the
  // connection (which is then closed).
  bool StartSession(SteadyClock::time_point deadline) override {
    client_ = telnet::Client{};
    openDeadline_ = deadline;
    settingsConfirmed_ = false;
    if (!SendWithOwed(client_.Start(), deadline)) return false;
    if (!WaitUntil(deadline,
                   [&] { return client_.comPortOption() != telnet::OptionState::kRequested; })) {
      return TimedOut("the server did not agree to RFC 2217 (COM-PORT-OPTION) in time");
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
    if (!SendWithOwed(queries, deadline)) return false;
    const auto answered = [&] {
      return std::all_of(std::begin(kQueries), std::end(kQueries),
                         [&](uint8_t command) { return client_.Answer(command).has_value(); });
    };
    if (!WaitUntil(deadline, answered)) {
      return TimedOut("the server did not tell the port's settings in time");
    }
    settings_ = SettingsFromAnswers();
    return true;
  }

  // Sets the line through the server and waits for it to confirm each
  // setting: the first time within what is left of the open's budget, later
  // within a call's second (kCallBudget).
  bool SetLine(const SerialSettings& settings) override {
    // A baud rate of 0 and a data size of 0 would ask the server for its
    // current values instead of setting them.
    if (settings.baudRate == 0 || settings.dataBits < 5 || settings.dataBits > 8) {
      return Fail(ErrorOf(std::errc::invalid_argument, "line settings out of range"));
    }
    uint8_t parity = telnet::kParityNone;
    for (const ParityCode& row : kParityCodes) {
      if (row.parity == settings.parity) parity = row.code;
    }
    uint8_t stopSize = telnet::kStopOne;
    for (const StopSizeCode& row : kStopSizeCodes) {
      if (row.stopBits == settings.stopBits) stopSize = row.code;
    }
    const Setting wanted[] = {
        {telnet::kSetBaudRate, telnet::BaudRateValue(settings.baudRate), BaudRateName},
        {telnet::kSetDataSize, std::string(1, static_cast<char>(settings.dataBits)), DataSizeName},
        {telnet::kSetParity, std::string(1, static_cast<char>(parity)), ParityName},
        {telnet::kSetStopSize, std::string(1, static_cast<char>(stopSize)), StopSizeName},
    };
    const SteadyClock::time_point deadline =
        settingsConfirmed_ ? SteadyClock::now() + kCallBudget : openDeadline_;

    client_.ForgetAnswers();
    std::string commands;
    for (const Setting& setting : wanted) {
      commands += telnet::ComPortCommand(setting.command, setting.value);
    }
    if (!SendWithOwed(commands, deadline)) return false;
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
      return TimedOut("the server did not confirm " + missing + " in time");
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

  std::string Encode(std::string_view data, std::vector<size_t>& unitEnds) const override {
    return client_.Encode(data, &unitEnds);
  }

  void Decode(std::string_view bytes, std::string& data, std::string& answers) override {
    client_.Receive(bytes, data, answers);
  }

  // An answer to a last question shows that the server has read everything
  // sent before it.
  bool ConfirmReceipt(SteadyClock::time_point deadline) override {
    client_.ForgetAnswers();
    if (!SendWithOwed(telnet::ComPortCommand(telnet::kSetDataSize, std::string(1, '\0')),
                      deadline)) {
      return false;
    }
    return WaitUntil(deadline, [&] { return client_.Answer(telnet::kSetDataSize).has_value(); });
  }

 private:
  // The settings the server's answers give; what it says in a form we do
  // not know stays as before.
  SerialSettings SettingsFromAnswers() const {
    SerialSettings settings = settings_;
    if (const auto baud = telnet::BaudRateOf(*client_.Answer(telnet::kSetBaudRate));
        baud && *baud) {
      settings.baudRate = *baud;
    }
    const auto single = [&](uint8_t command) { return SingleByte(*client_.Answer(command)); };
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

  telnet::Client client_;
  SteadyClock::time_point openDeadline_;
  bool settingsConfirmed_ = false;
};

}  // namespace

std::unique_ptr<SerialDevice> CreateRfc2217Port() { return std::make_unique<Rfc2217Port>(); }

}  // namespace platform
