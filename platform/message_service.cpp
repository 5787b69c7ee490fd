// The module's way to the host's message service: the stand-in host packages
// _dll (Mensagemzet) and Pkg_Xel00001, which the module requires.
#include "platform/message_service.h"

#include "host/Mensagemzet.h"
#include "host/Xel00001.h"

namespace platform {

bool MessagesEnabled() { return Xel00001::MostraMensagensDisplay; }

void ShowOperatorMessage(const OperatorMessage& message) {
  Mensagemzet::Mensagem(message.text, message.title, message.question, message.log,
                        static_cast<Mensagemzet::TTipoMsg>(message.kind), message.help,
                        message.extra, message.code, nullptr);
}

}  // namespace platform
