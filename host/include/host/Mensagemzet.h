// Stand-in for the host's message service (unit Mensagemzet of the host
// package _dll): shows a message to the operator.
//
// The host installs a presenter that shows messages its own way; the default
// presenter writes them to standard error, converted from Windows-1252 to
// UTF-8 so that a terminal shows "comunicação" as it should.
#pragma once

#include <cstdint>
#include <string>

#include "Pkg_Xel01500/api.h"

#if defined(XEL_DLL_BUILDING)
#define XEL_DLL_API XEL_EXPORT
#else
#define XEL_DLL_API XEL_IMPORT
#endif

namespace Mensagemzet {

// Kinds of message.
enum TTipoMsg : uint8_t { tmInformacao = 0, tmAviso = 1, tmPergunta = 2, tmErro = 3 };

// A dataset the message may refer to; the stand-in does nothing with it.
class TDataSet;

// One call of Mensagem, as handed to the presenter. Texts in Windows-1252.
struct TMensagem {
  std::string Texto;     // the message
  std::string Titulo;    // title; empty for the default
  std::string Pergunta;  // "S": ask yes or no; "N": just inform
  std::string Registra;  // "S": also keep it in the host's log; "N": don't
  TTipoMsg Tipo = tmInformacao;
  std::string Ajuda;        // help topic
  std::string Complemento;  // extra detail shown below the message
  int32_t Codigo = 0;       // the caller's code
  TDataSet* DataSet = nullptr;
};

// Shows the message; returns 1 for "yes" or "ok", 0 for "no".
using TApresentador = int32_t (*)(const TMensagem& mensagem);

// Shows a message to the operator through the installed presenter and returns
// its answer once it has returned.
XEL_DLL_API int32_t Mensagem(std::string Texto, std::string Titulo, std::string Pergunta,
                             std::string Registra, TTipoMsg Tipo, std::string Ajuda,
                             std::string Complemento, int32_t Codigo, TDataSet* DataSet);

// Installs a presenter (null: the default one) and returns the one it replaces.
XEL_DLL_API TApresentador InstalaApresentador(TApresentador apresentador);

}  // namespace Mensagemzet
