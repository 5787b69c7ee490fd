// The host's message service, as the module sees it.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The kinds of message the host's service knows; the value is the ordinal the
// service expects.
enum class MessageKind : uint8_t { Information = 0, Warning = 1, Question = 2, Error = 3 };

// Everything the host's message service takes, in its order.
struct OperatorMessage {
  std::string text;
  std::string title;
  std::string question;  // "S" or "N"
  std::string log;       // "S" or "N"
  MessageKind kind = MessageKind::Information;
  std::string help;
  std::string extra;
  int32_t code = 0;
};

// Whether the host wants the module's messages shown (its reporting switch).
bool MessagesEnabled();

// Shows the message to the operator and returns once the host's service has
// returned. What the service returns is not used.
void ShowOperatorMessage(const OperatorMessage& message);

}  // namespace platform
