// A point-of-sale host in C++: greets the customer on the display on the
// serial port given as its argument, shows the amount due, then closes the
// port. It uses the unit's C++ names (namespace Xel01500, std::string texts).
// Exit code 0 when the display took the texts and closed cleanly, 1 when it
// did not, 2 for a wrong command line.
#include <Pkg_Xel01500/Xel01500.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  // Linked directly, the program is the module's package loader: it runs the
  // module's initialization first and its finalization last.
  Initialize();
  bool ok = false;
  if (!Xel01500::StartDisplay(0, argv[1])) {
    std::fprintf(stderr, "the display library %s could not be loaded\n", bemacd::kLibraryFileName);
  } else {
    // Texts are Windows-1252 bytes: 0xE1 is "á", 0xE3 "ã".
    Xel01500::CentralizaTexto("Ol\xe1, bem-vindo!", 1);
    Xel01500::DisplayEnviaTexto("Cart\xe3o: R$ 4,50", 2, 1, false, 0);
    const int32_t result = Xel01500::StopDisplay();
    ok = result == bemacd::kSuccess;
    if (!ok) std::fprintf(stderr, "the display did not close cleanly (code %d)\n", int{result});
  }
  Finalize();
  return ok ? 0 : 1;
}
