// The test card: what a display shows of the code table, its edges and its
// brightness levels, screen by screen.
#include "interruption.h"
#include "printable.h"
#include "session.h"

namespace hostcli {

namespace {

// The Portuguese letters with accents, in UTF-8, lower case and upper case in
// the same order: every one of them is in PC850, the code table of the model
// (21) that the package sets.
constexpr const char* kLowerCaseLetters =
    "\u00E1\u00E0\u00E2\u00E3\u00E7\u00E9\u00EA\u00ED\u00F3\u00F4\u00F5\u00FA";
constexpr const char* kUpperCaseLetters =
    "\u00C1\u00C0\u00C2\u00C3\u00C7\u00C9\u00CA\u00CD\u00D3\u00D4\u00D5\u00DA";

}  // namespace

void Session::ShowTestCard(const std::string& port) {
  Say("test card on " + Quoted(port) + ", " + std::to_string(pause_.count()) + " ms a screen");
  const auto shown = [&](bool sent) {
    if (!sent) Say("test card: the display did not take it; the test card ends here");
    return sent && WaitUnlessStopped(pause_);
  };
  // The characters and the edges go through the display library, as every
  // text of the package does: what the display shows is the library's code
  // table read back by the display's own.
  if (!shown(Start(port))) return End();
  Say("test card 1/3: the accented letters, lower and upper case");
  if (!shown(Send(kLowerCaseLetters, 1, 1, false, 0) && Send(kUpperCaseLetters, 2, 1, false, 0))) {
    return End();
  }
  Say("test card 2/3: both rows edge to edge");
  if (!shown(Send("12345678901234567890", 1, 1, false, 0) &&
             Send("<==================>", 2, 1, false, 0))) {
    return End();
  }
  Stop();
  // The library has no call for the brightness; the direct path passes the
  // display's own command (1F 58 n) through as it is. Each screen starts
  // with a clear (0C), and the last level is the display's usual one. Those
  // are the common command set's: a display of another family (chosen by
  // "?emulation=" after the port's name) would show them as garbage.
  const size_t options = port.find('?');
  const size_t family =
      port.find("emulation=", options == std::string::npos ? port.size() : options);
  if (family != std::string::npos && port.compare(family + 10, 5, "epson") != 0) {
    Say("test card 3/3: the brightness levels are the common command set's; this display's "
        "family has none that the direct path could pass, so they are left out");
    return;
  }
  Say("test card 3/3: the brightness levels");
  for (char level = 1; level <= 4; ++level) {
    const std::string screen = std::string("\x1F\x58") + level + "\x0C" + "Brilho " +
                               std::to_string(level) + " de 4\x1F\x42" + "Total R$ 1.234,56";
    if (!shown(DisplayChar(screen))) return;
  }
}

}  // namespace hostcli
