// The display's status as the display library sees it.
#include "host/display_status.h"
#include "platform/text_encoding.h"
#include "printable.h"
#include "session.h"

namespace hostcli {

void Session::ShowStatus() {
  const std::optional<XelDisplayStatus> status = host::ReadDisplayStatus();
  // No status at all is said as untold, not as an error.
  if (!status) {
    return Say("status: untold (no display library is loaded, or it tells no status)");
  }
  std::string line = std::string("status: ") + host::DisplayStateName(status->state);
  // Port and reason are Windows-1252 C strings; an empty one is left out of the line.
  if (status->port[0] != '\0') line += " on " + Quoted(platform::Windows1252ToUtf8(status->port));
  if (status->reason[0] != '\0') {
    line += ": " + Printable(platform::Windows1252ToUtf8(status->reason));
  }
  Say(line);
  // The row count comes from the library, so it is capped at XEL_DISPLAY_MAX_ROWS to stay within
  // screen; rows are shown counting from 1.
  for (int32_t row = 0; row < status->rows && row < XEL_DISPLAY_MAX_ROWS; ++row) {
    Say("  row " + std::to_string(row + 1) + ": " +
        Quoted(platform::Windows1252ToUtf8(status->screen[row])));
  }
}

void Session::ShowStatusOn(const std::string& port) {
  // Start's result is not checked, so the status, with its reason, is shown even when the port did
  // not open; End stops only a started display.
  Start(port);
  ShowStatus();
  End();
}

}  // namespace hostcli
