// The unit's display type and the result check, which reports through the
// host's message service (Mensagemzet, in the host package _dll) while the
// host's reporting switch (in Pkg_Xel00001) is on.
#include "Pkg_Xel01500/Xel01500.h"
#include "host/Mensagemzet.h"
#include "host/Xel00001.h"

namespace Xel01500 {

int32_t IdTipoDisp = 0;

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
    if (text == nullptr || !Xel00001::MostraMensagensDisplay) return;
    // An error (kind 3), asking nothing, not logged, with no title, help
    // topic, code or dataset.
    Mensagemzet::Mensagem(text, std::string(), "N", "N", Mensagemzet::tmErro, std::string(),
                          std::move(Extra), 0, nullptr);
  } catch (...) {
    // Reporting must never fail its caller; a message that cannot be built or
    // shown is lost.
  }
}

}  // namespace Xel01500
