// The Windows side of the COM port tests: wine_com_port_test runs it under
// wine on a COM port that wine maps to a pseudo-terminal. It loads the package
// as a host does and calls it:
//   com_port_peer ready                         only starts (makes the wine prefix)
//   com_port_peer displaychar PORT HEXTEXT      DisplayChar with stcdPortaDisp = PORT
//   com_port_peer startdisplay PORT HEXTEXT     StartDisplay(0, PORT),
//                                               DisplayEnviaTexto(text, 1, 1, false, 0),
//                                               StopDisplay
//   com_port_peer plainnames PORT HEXTEXT       the same through the plain names
//                                               (stdcall on 32-bit Windows), with
//                                               the text also centered on row 2,
//                                               then LimpaDisplay
// and prints one "Operation=result" line per call, then "Messages=N", the
// number of operator messages shown. Texts come hex-encoded, so that their
// Windows-1252 bytes cross the command line unchanged.
#include <cstdio>
#include <string>

#include "host/Mensagemzet.h"
#include "host/Xel01500_imports.h"
#include "host/package_runtime.h"

namespace {

int messagesShown = 0;

int32_t CountMessage(const Mensagemzet::TMensagem&) {
  ++messagesShown;
  return 1;
}

bool FromHex(const std::string& hex, std::string& bytes) {
  if (hex == "-") return true;  // the empty text
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: com_port_peer ready | displaychar|startdisplay|plainnames PORT HEXTEXT|-\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "ready") {
    std::printf("ready\n");
    return 0;
  }
  std::string text;
  if (argc != 4 || !FromHex(argv[3], text)) return Usage();
  const std::string command = argv[1];
  const std::string port = argv[2];
  if (command != "displaychar" && command != "startdisplay" && command != "plainnames") {
    return Usage();
  }

  Mensagemzet::InstalaApresentador(CountMessage);
  std::string error;
  uintptr_t package = rtl::LoadPackage(XEL_PACKAGE_FILE_NAME, &error);
  if (package == 0) {
    std::fprintf(stderr, "com_port_peer: %s\n", error.c_str());
    return 1;
  }
  Xel01500Imports imports;
  if (!BindXel01500(package, imports, &error)) {
    std::fprintf(stderr, "com_port_peer: not exported: %s\n", error.c_str());
    rtl::UnloadPackage(package);
    return 1;
  }
  const auto& unit = imports.unit;
  if (command == "displaychar") {
    *unit.stcdPortaDisp = port;
    std::printf("DisplayChar=%d\n", unit.DisplayChar(text));
  } else if (command == "startdisplay") {
    std::printf("StartDisplay=%d\n", unit.StartDisplay(0, port));
    std::printf("DisplayEnviaTexto=%d\n", unit.DisplayEnviaTexto(text, 1, 1, false, 0));
    std::printf("StopDisplay=%d\n", unit.StopDisplay());
  } else {
    std::printf("StartDisplay=%d\n", imports.StartDisplay(0, port.c_str()));
    std::printf("DisplayEnviaTexto=%d\n", imports.DisplayEnviaTexto(text.c_str(), 1, 1, 0, 0));
    std::printf("DisplayEnviaTexto=%d\n", imports.DisplayEnviaTexto(text.c_str(), 2, 0, 1, 0));
    imports.LimpaDisplay();
    std::printf("StopDisplay=%d\n", imports.StopDisplay());
  }
  std::printf("Messages=%d\n", messagesShown);
  rtl::UnloadPackage(package);
  return 0;
}
