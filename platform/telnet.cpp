#include "telnet.h"

namespace platform::telnet {

namespace {

// Longer subnegotiations (no COM-PORT-OPTION answer comes near) are read to
// their end and dropped.
constexpr size_t kMaxPayload = 256;

constexpr uint8_t kCr = 0x0D;

std::string Command(uint8_t verb, uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// The options a session uses, in both directions: we do them ourselves when
// asked, and let the server do them.
bool IsSessionOption(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

}  // namespace

std::string ComPortCommand(uint8_t command, std::string_view value) {
  std::string bytes = Command(kSb, kComPortOption);
  bytes.push_back(static_cast<char>(command));
  for (char c : value) {
    bytes.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) bytes.push_back(c);
  }
  bytes.push_back(static_cast<char>(kIac));
  bytes.push_back(static_cast<char>(kSe));
  return bytes;
}

std::string BaudRateValue(uint32_t baud) {
  return {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16),
          static_cast<char>(baud >> 8), static_cast<char>(baud)};
}

std::optional<uint32_t> BaudRateOf(std::string_view value) {
  if (value.size() != 4) return std::nullopt;
  uint32_t baud = 0;
  for (char c : value) baud = (baud << 8) | static_cast<uint8_t>(c);
  return baud;
}

std::string Client::Start() {
  std::string bytes;
  for (uint8_t option : {kBinary, kSuppressGoAhead, kComPortOption}) {
    ours_[option] = OptionState::kRequested;
    bytes += Command(kWill, option);
  }
  for (uint8_t option : {kBinary, kSuppressGoAhead}) {
    theirs_[option] = OptionState::kRequested;
    bytes += Command(kDo, option);
  }
  return bytes;
}

void Client::Receive(std::string_view bytes, std::string& data, std::string& answers) {
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          data.push_back(c);
        }
        break;
      case State::kCommand:
        state_ = State::kData;
        if (byte == kIac) {
          data.push_back(c);  // a doubled IAC is a data byte 0xFF
        } else if (byte >= kWill && byte <= kDont) {
          verb_ = byte;
          state_ = State::kOption;
        } else if (byte == kSb) {
          payload_.clear();
          payloadOverflow_ = false;
          state_ = State::kSubnegotiation;
        }
        // Anything else (NOP, GA, DM, BRK, AYT, a stray SE) asks nothing of
        // a program that only writes to a serial port.
        break;
      case State::kOption:
        Negotiate(verb_, byte, answers);
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (byte == kIac) {
          state_ = State::kSubnegotiationIac;
        } else if (payload_.size() < kMaxPayload) {
          payload_.push_back(c);
        } else {
          payloadOverflow_ = true;
        }
        break;
      case State::kSubnegotiationIac:
        if (byte == kIac) {
          if (payload_.size() < kMaxPayload) payload_.push_back(c);
          state_ = State::kSubnegotiation;
        } else if (byte == kSe) {
          if (!payloadOverflow_) Subnegotiation();
          state_ = State::kData;
        } else {
          // A command inside a subnegotiation: the server lost its way.
          // The subnegotiation is dropped and the command taken as such,
          // which brings both sides back in step.
          state_ = State::kCommand;
          Receive(std::string_view(&c, 1), data, answers);
        }
        break;
    }
  }
}

void Client::Negotiate(uint8_t verb, uint8_t option, std::string& answers) {
  // Only a change of state is answered (RFC 854), and an answer to our own
  // request is not asked again, so that two sides never loop.
  const bool aboutUs = verb == kDo || verb == kDont;
  const bool enable = verb == kDo || verb == kWill;
  OptionState& state = aboutUs ? ours_[option] : theirs_[option];
  const bool supported = IsSessionOption(option);
  const uint8_t yes = aboutUs ? kWill : kDo;
  const uint8_t no = aboutUs ? kWont : kDont;
  if (enable) {
    if (!supported) {
      answers += Command(no, option);
    } else if (state == OptionState::kOff) {
      answers += Command(yes, option);
      state = OptionState::kOn;
    } else {
      state = OptionState::kOn;
    }
  } else {
    if (state == OptionState::kOn) answers += Command(no, option);
    state = OptionState::kOff;
  }
}

void Client::Subnegotiation() {
  // IAC SB COM-PORT-OPTION <answer> <value> IAC SE; other options' and
  // other commands (line and modem state notifications, flow control,
  // signatures) are of no use to a program that only writes.
  if (payload_.size() < 2 || static_cast<uint8_t>(payload_[0]) != kComPortOption) return;
  const auto command = static_cast<uint8_t>(payload_[1]);
  if (command <= kServerOffset || command > kServerOffset + kLastCommand) return;
  answers_[command - kServerOffset] = payload_.substr(2);
}

std::string Client::Encode(std::string_view data, std::vector<size_t>* unitEnds) const {
  const bool binary = ours_[kBinary] == OptionState::kOn;
  std::string bytes;
  bytes.reserve(data.size() + data.size() / 8 + 2);
  if (unitEnds != nullptr) unitEnds->clear();
  for (char c : data) {
    bytes.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) bytes.push_back(c);
    if (static_cast<uint8_t>(c) == kCr && !binary) bytes.push_back('\0');
    if (unitEnds != nullptr) unitEnds->push_back(bytes.size());
  }
  return bytes;
}

void Client::ForgetAnswers() {
  for (auto& answer : answers_) answer.reset();
}

}  // namespace platform::telnet
