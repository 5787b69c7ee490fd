// The unit Xel01500: the variables kept for the host and the result check.
#include "Pkg_Xel01500/Xel01500.h"

#include "platform/message_service.h"

namespace Xel01500 {

int32_t IdTipoDisp = 0;
std::string stcdPortaDisp;

namespace {

// Operator messages, in Windows-1252.
const char* MessageFor(int32_t code) {
  switch (code) {
    case bemacd::kCommunicationError:
      return "Erro de comunica\xE7\xE3o com o display.";
    case bemacd::kPortNotOpen:
      return "A porta serial parametrizada para o display n\xE3o foi aberta.";
    case bemacd::kInvalidParameter:
      return "Par\xE2metro enviado para o display inv\xE1lido.";
    default:
      return nullptr;
  }
}

}  // namespace

void VerificaRetorno(int32_t Code, std::string Extra) {
  try {
    const char* text = MessageFor(Code);
    if (text == nullptr || !platform::MessagesEnabled()) return;
    platform::OperatorMessage message;
    message.text = text;
    message.question = "N";
    message.log = "N";
    message.kind = platform::MessageKind::Error;
    message.extra = std::move(Extra);
    platform::ShowOperatorMessage(message);
  } catch (...) {
    // Reporting must never fail its caller; a message that cannot be built or
    // shown is lost.
  }
}

}  // namespace Xel01500
