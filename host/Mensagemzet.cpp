#include "host/Mensagemzet.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace Mensagemzet {

namespace {

// Code points of bytes 0x80..0x9F in Windows-1252; 0xFFFD where undefined.
constexpr std::array<uint16_t, 32> kHighControls = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

const char* const kTipos[] = {"Informação", "Aviso", "Pergunta", "Erro"};

int32_t ApresentaNoTerminal(const TMensagem& mensagem) {
  const char* tipo = mensagem.Tipo <= tmErro ? kTipos[mensagem.Tipo] : "Mensagem";
  std::string linha = std::string("[") + tipo + "] " + Cp1252ParaUtf8(mensagem.Texto);
  if (!mensagem.Complemento.empty()) linha += " (" + Cp1252ParaUtf8(mensagem.Complemento) + ")";
  linha += '\n';
  std::fwrite(linha.data(), 1, linha.size(), stderr);
  std::fflush(stderr);
  return 1;
}

std::atomic<TApresentador> apresentador{ApresentaNoTerminal};

}  // namespace

std::string Cp1252ParaUtf8(const std::string& texto) {
  std::string utf8;
  utf8.reserve(texto.size() * 2);
  for (unsigned char byte : texto) {
    uint32_t code = byte;
    if (byte >= 0x80 && byte <= 0x9F) code = kHighControls[byte - 0x80];
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

int32_t Mensagem(std::string Texto, std::string Titulo, std::string Pergunta, std::string Registra,
                 TTipoMsg Tipo, std::string Ajuda, std::string Complemento, int32_t Codigo,
                 TDataSet* DataSet) {
  TMensagem mensagem{std::move(Texto), std::move(Titulo),      std::move(Pergunta),
                     std::move(Registra), Tipo,               std::move(Ajuda),
                     std::move(Complemento), Codigo, DataSet};
  return apresentador.load()(mensagem);
}

TApresentador InstalaApresentador(TApresentador novo) {
  return apresentador.exchange(novo != nullptr ? novo : ApresentaNoTerminal);
}

}  // namespace Mensagemzet
