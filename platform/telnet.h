// The client side of a Telnet connection (RFC 854) carrying a serial port
// (RFC 2217, COM-PORT-OPTION): what the RFC 2217 port (rfc2217_port.cpp)
// sends and how it reads what the server sends. No input or output here, so
// that the protocol can be tested on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::telnet {

// Command bytes (RFC 854).
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;

// Options: BINARY (RFC 856), SUPPRESS-GO-AHEAD (RFC 858), COM-PORT-OPTION
// (RFC 2217).
inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPortOption = 44;

// COM-PORT-OPTION commands a client sends; the server answers each with the
// same number plus kServerOffset and the value it now has.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kServerOffset = 100;
inline constexpr uint8_t kLastCommand = 12;  // PURGE-DATA

// Values of SET-PARITY and SET-STOPSIZE.
inline constexpr uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3, kParityMark = 4,
                         kParitySpace = 5;
inline constexpr uint8_t kStopOne = 1, kStopTwo = 2, kStopOneAndHalf = 3;

// One COM-PORT-OPTION command with its value, as a subnegotiation with every
// IAC in the value doubled.
std::string ComPortCommand(uint8_t command, std::string_view value);

// SET-BAUDRATE's value: four bytes, most significant first.
std::string BaudRateValue(uint32_t baud);
// The baud rate in SET-BAUDRATE's value, or none when it is not four bytes.
std::optional<uint32_t> BaudRateOf(std::string_view value);

// How far an option has come, on one side of the connection.
enum class OptionState : uint8_t { kOff, kRequested, kOn };

// One client session: the options it asks for and agrees to, the data and
// commands it reads out of the server's bytes, and the server's latest answer
// to each COM-PORT-OPTION command.
class Client {
 public:
  // The requests a client opens with: it will and asks the server to
  // transmit BINARY (so that every byte passes as it is) and to
  // SUPPRESS-GO-AHEAD (what servers of serial ports expect), and it will use
  // COM-PORT-OPTION.
  std::string Start();

  // Takes bytes the server sent, in any pieces: the data among them is
  // appended to data, the answers the options call for to answers (to be
  // sent back). Unknown options are refused, unknown commands and
  // subnegotiations skipped, so that a confused or hostile server cannot
  // stop the session.
  void Receive(std::string_view bytes, std::string& data, std::string& answers);

  // Data as it goes on the connection: every IAC doubled, and each CR
  // followed by NUL while the server has not agreed to binary (the Telnet
  // rule for a bare CR). unitEnds (when not null) receives, for each byte of
  // data, the length of the encoded text up to and including it.
  std::string Encode(std::string_view data, std::vector<size_t>* unitEnds = nullptr) const;

  // Where COM-PORT-OPTION stands on our side: kOn once the server agreed
  // (DO), kOff when it refused (DONT) or never was asked.
  OptionState comPortOption() const { return ours_[kComPortOption]; }

  // The value of the server's latest answer to command (kSetBaudRate ...)
  // since ForgetAnswers, if any.
  const std::optional<std::string>& Answer(uint8_t command) const { return answers_[command]; }
  void ForgetAnswers();

 private:
  enum class State : uint8_t { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };

  // A request about option on our side (DO or DONT) or theirs (WILL or WONT).
  void Negotiate(uint8_t verb, uint8_t option, std::string& answers);
  void Subnegotiation();

  std::array<OptionState, 256> ours_{};    // what we do (WILL)
  std::array<OptionState, 256> theirs_{};  // what the server does (DO)
  State state_ = State::kData;
  uint8_t verb_ = 0;
  std::string payload_;  // of the subnegotiation being read
  bool payloadOverflow_ = false;
  std::array<std::optional<std::string>, kLastCommand + 1> answers_;
};

}  // namespace platform::telnet
