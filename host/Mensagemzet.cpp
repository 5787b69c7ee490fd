/*
 * Each message goes to one presenter held in an atomic, which InstalaApresentador can replace at
 * any time. Until it is replaced, the presenter writes the message as a single UTF-8 line on
 * standard error and answers 1.
 */
#include "host/Mensagemzet.h"

#include <atomic>
#include <cstdio>

#include "platform/text_encoding.h"

namespace Mensagemzet {

namespace {

const char* const kTipos[] = {"Informação", "Aviso", "Pergunta", "Erro"};

int32_t ApresentaNoTerminal(const TMensagem& mensagem) {
  // A Tipo above tmErro gets the label "Mensagem" rather than reading past the four entries of
  // kTipos.
  const char* tipo = mensagem.Tipo <= tmErro ? kTipos[mensagem.Tipo] : "Mensagem";
  std::string linha = std::string("[") + tipo + "] " + platform::Windows1252ToUtf8(mensagem.Texto);
  if (!mensagem.Complemento.empty())
    linha += " (" + platform::Windows1252ToUtf8(mensagem.Complemento) + ")";
  linha += '\n';
  // The whole line goes out in one write and is flushed at once, so it shows even when standard
  // error is buffered.
  std::fwrite(linha.data(), 1, linha.size(), stderr);
  std::fflush(stderr);
  return 1;
}

std::atomic<TApresentador> apresentador{ApresentaNoTerminal};

}  // namespace

int32_t Mensagem(std::string Texto, std::string Titulo, std::string Pergunta, std::string Registra,
                 TTipoMsg Tipo, std::string Ajuda, std::string Complemento, int32_t Codigo,
                 TDataSet* DataSet) {
  TMensagem mensagem{std::move(Texto),
                     std::move(Titulo),
                     std::move(Pergunta),
                     std::move(Registra),
                     Tipo,
                     std::move(Ajuda),
                     std::move(Complemento),
                     Codigo,
                     DataSet};
  return apresentador.load()(mensagem);
}

TApresentador InstalaApresentador(TApresentador novo) {
  // A null presenter puts the terminal one back, so Mensagem never calls through null. The
  // presenter it replaces is returned so the caller can reinstall it.
  return apresentador.exchange(novo != nullptr ? novo : ApresentaNoTerminal);
}

}  // namespace Mensagemzet
