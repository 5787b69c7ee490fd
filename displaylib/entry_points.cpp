// The 18 entry points of our stand-in "BemaCD32.dll", as documented in
// Pkg_Xel01500/BemaCD32.h, over the display command set of display-protocol.md.
//
// Each entry point checks its arguments first (-2, nothing sent), then that
// a port is asked for (-1), then stops a running effect, records what it
// changes on the screen and sends, in one write, the bytes that end that
// effect followed by the fewest that show the change (render.h), in the
// command set of the display's family (family.h, chosen by the port name:
// profiles.h).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "Pkg_Xel01500/BemaCD32.h"
#include "Pkg_Xel01500/display_status.h"
#include "code_tables.h"
#include "display.h"
#include "port_config.h"
#include "profiles.h"

namespace displaylib {

// The one way the entry points reach the display: a LockedDisplay, taken
// within a call's budget.
class EntryGate {
 public:
  static std::optional<LockedDisplay> Lock() {
    return Display::Instance().Lock(Clock::now() + kCallBudget);
  }
};

}  // namespace displaylib

// Every entry point with the exact type the contract gives it: a different
// argument list is a conflicting declaration, and the static_asserts below
// catch a different result type or calling convention.
#define BEMACD32_DECLARE(Name, Parameters) extern "C" XEL_EXPORT int32_t XEL_WINAPI Name Parameters;
BEMACD_ENTRY_POINTS(BEMACD32_DECLARE)
#undef BEMACD32_DECLARE

#define BEMACD32_CHECK_TYPE(Name, Parameters) \
  static_assert(std::is_same_v<decltype(&Name), bemacd::T##Name>);
BEMACD_ENTRY_POINTS(BEMACD32_CHECK_TYPE)
#undef BEMACD32_CHECK_TYPE

namespace {

using bemacd::kCommunicationError;
using bemacd::kInvalidParameter;
using bemacd::kPortNotOpen;
using bemacd::kSuccess;
using displaylib::Effect;
using displaylib::LinkState;
using displaylib::LockedDisplay;
using displaylib::Place;
using displaylib::Profile;
using displaylib::ToDisplay;

std::string_view TextOf(const char* text) { return text != nullptr ? text : ""; }

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

bool IsRow(int32_t row, const Profile& profile) { return InRange(row, 1, profile.rows); }

// Text centered in width columns, padded with spaces on both sides (the odd
// one on the right) and cut to width when longer.
std::string Centered(std::string_view text, int width) {
  text = text.substr(0, width);
  const size_t left = (width - text.size()) / 2;
  std::string line(left, ' ');
  line.append(text);
  line.resize(width, ' ');
  return line;
}

// An amount of cents as "R$ 1.234,56" ("R$ -0,50" below zero).
std::string Money(int64_t cents) {
  const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : cents;
  std::string units = std::to_string(magnitude / 100);
  for (size_t i = units.size(); i > 3; i -= 3) units.insert(i - 3, ".");
  const uint64_t fraction = magnitude % 100;
  return std::string("R$ ") + (cents < 0 ? "-" : "") + units + "," +
         static_cast<char>('0' + fraction / 10) + static_cast<char>('0' + fraction % 10);
}

// The largest running total, in cents, that "TOTAL" and "R$ -999.999,99"
// leave room for on a line of 20.
constexpr int64_t kLargestTotal = 99'999'999;

// Runs operation on the display under its lock. No exception leaves: one
// that does (out of memory, no thread to be had) counts as the display not
// having been reached, as does a lock still held by another call, the effect
// worker or the watcher when the budget runs out.
template <typename Operation>
int32_t WithDisplay(Operation operation) noexcept {
  try {
    std::optional<LockedDisplay> display = displaylib::EntryGate::Lock();
    if (!display) return kCommunicationError;
    return operation(*display);
  } catch (...) {
    return kCommunicationError;
  }
}

// Whether the display may be written to: present, or away for the moment.
bool IsOpen(const LockedDisplay& display) {
  return display.state() == LinkState::kPresent || display.state() == LinkState::kAway;
}

// For entry points that only send: checks that a port is asked for, stops a
// running effect and sends its closing bytes followed by compose()'s.
template <typename Compose>
int32_t SendAfterEffect(LockedDisplay& display, Compose compose) {
  if (!display.HasPort()) return kPortNotOpen;
  std::string bytes = display.StopEffect();
  bytes += compose();
  return display.Send(bytes);
}

// Writes a whole row: line holds exactly the profile's columns.
int32_t WriteRow(LockedDisplay& display, int32_t row, const std::string& line) {
  return SendAfterEffect(display, [&] {
    display.SetRow(row, line);
    return display.Render();
  });
}

// Shows or hides the cursor, and keeps which for a display that comes back;
// a cursor shown is where it belongs.
int32_t SetCursor(LockedDisplay& display, bool shown) {
  return SendAfterEffect(display, [&] {
    display.SetCursorShown(shown);
    return display.commands().Cursor(shown) + display.Render();
  });
}

// Where the cursor goes from place when moved in direction (0 left, 1
// right, 2 up, 3 down), wrapping at the edges as the display does.
Place Stepped(Place place, int32_t direction, const Profile& profile) {
  if (!place.known()) place = {1, 1};
  switch (direction) {
    case 0:
      if (place.column > 1) return {place.row, place.column - 1};
      return {place.row > 1 ? place.row - 1 : profile.rows, profile.columns};
    case 1:
      if (place.column < profile.columns) return {place.row, place.column + 1};
      return {place.row < profile.rows ? place.row + 1 : 1, 1};
    case 2:
      return {place.row > 1 ? place.row - 1 : profile.rows, place.column};
    default:
      return {place.row < profile.rows ? place.row + 1 : 1, place.column};
  }
}

// Ends what runs on a present display before its port is closed or changed.
void EndEffect(LockedDisplay& display) {
  const std::string closing = display.StopEffect();
  if (display.state() == LinkState::kPresent) display.Send(closing);
}

}  // namespace

int32_t XEL_WINAPI Bematech_CD_FechaPortaSerial() {
  return WithDisplay([](LockedDisplay& display) {
    const LinkState state = display.state();
    if (state == LinkState::kClosed) return kPortNotOpen;
    EndEffect(display);
    display.Close();
    // A port that was never had was not open, though the library kept its
    // name to take it when it appeared.
    return state == LinkState::kPresent || state == LinkState::kAway ? kSuccess : kPortNotOpen;
  });
}

int32_t XEL_WINAPI Bematech_CD_LimpaDisplay() {
  return WithDisplay([](LockedDisplay& display) {
    return SendAfterEffect(display, [&] {
      // The display's own clear even on a screen the library thinks blank,
      // so that a clear also mends what another program wrote.
      display.ClearScreen();
      return display.ClearBytes();
    });
  });
}

int32_t XEL_WINAPI Bematech_CD_ApagaCursor() {
  return WithDisplay([](LockedDisplay& display) { return SetCursor(display, false); });
}

int32_t XEL_WINAPI Bematech_CD_MostraCursor() {
  return WithDisplay([](LockedDisplay& display) { return SetCursor(display, true); });
}

int32_t XEL_WINAPI Bematech_CD_EnviaTexto(const char* Text, int32_t Row, int32_t Column) {
  return WithDisplay([&](LockedDisplay& display) {
    const Profile& profile = display.profile();
    if (!IsRow(Row, profile) || !InRange(Column, 1, profile.columns)) return kInvalidParameter;
    return SendAfterEffect(display, [&] {
      // The display wraps from the end of one row to the start of the next;
      // what would go past the end of the screen is cut.
      const int room = (profile.rows - Row + 1) * profile.columns - (Column - 1);
      const std::string_view text = TextOf(Text).substr(0, room);
      display.RecordText(Row, Column, text);
      return display.Render();
    });
  });
}

int32_t XEL_WINAPI Bematech_CD_PassaTexto(const char* Text, int32_t Row, int32_t IntervalMs) {
  return WithDisplay([&](LockedDisplay& display) {
    const Profile& profile = display.profile();
    if (!IsRow(Row, profile) || !InRange(IntervalMs, 10, 10'000)) return kInvalidParameter;
    if (!display.HasPort()) return kPortNotOpen;
    const std::string_view text = TextOf(Text);
    const displaylib::CommandSet& commands = display.commands();
    const bool byDisplay = !profile.lacks(displaylib::kLacksHorizontalScroll);
    // The row is cleared; the first letter goes in at the right end, in
    // horizontal scroll mode where the display has it (each further letter
    // then shifts the row left), otherwise by rewriting the row.
    std::string bytes = display.StopEffect();
    display.SetRow(Row, std::string(profile.columns, ' '));
    if (text.empty()) return display.Send(bytes + display.Render());
    if (byDisplay) {
      const Place end{Row, profile.columns};
      display.SetCursor(end);
      bytes += display.Render();
      if (!display.CursorAt(end)) bytes += commands.MoveTo(end);
      bytes += commands.HorizontalScrollMode() + ToDisplay(profile.table, text.substr(0, 1));
      display.ShiftIn(Row, text.front());
      display.ShownAsKept();
    } else {
      display.ShiftIn(Row, text.front());
      bytes += display.Render();
    }
    const int32_t result = display.Send(bytes);
    // Then the rest, and as many spaces as push the last letter out. While
    // the display is away the marquee goes on in the screen the library
    // keeps.
    Effect effect;
    effect.kind = Effect::Kind::kMarquee;
    effect.byDisplay = byDisplay;
    effect.letters = std::string(text.substr(1)) + std::string(profile.columns, ' ');
    effect.row = Row;
    effect.interval = std::chrono::milliseconds(IntervalMs);
    display.StartEffect(std::move(effect));
    return result;
  });
}

int32_t XEL_WINAPI Bematech_CD_PiscaTexto(const char* Text, int32_t Times, int32_t IntervalMs) {
  return WithDisplay([&](LockedDisplay& display) {
    // The display's own blink command times the blinking in steps of 50 ms,
    // 1 to 254 of them (255 would switch it off).
    if (!InRange(Times, 1, 1000) || !InRange(IntervalMs, 50, 12'700)) return kInvalidParameter;
    if (!display.HasPort()) return kPortNotOpen;
    const Profile& profile = display.profile();
    const auto steps = static_cast<uint8_t>((IntervalMs + 25) / 50);
    const std::string_view text = TextOf(Text).substr(0, profile.rows * profile.columns);
    std::string bytes = display.StopEffect();
    display.ClearScreen();
    display.RecordText(1, 1, text);
    bytes += display.Render();
    Effect effect;
    if (profile.lacks(displaylib::kLacksBlink)) {
      // Blanked and shown again by the library, each half period.
      effect.kind = Effect::Kind::kSoftBlink;
      effect.halves = Times * 2;
      effect.interval = std::chrono::milliseconds(steps * 50);
    } else {
      // The library only has to end the blinking once the display has
      // blinked Times times, on and off.
      bytes += display.commands().Blink(steps);
      effect.kind = Effect::Kind::kBlink;
      effect.blinkSteps = steps;
      effect.interval = std::chrono::milliseconds(int64_t{Times} * 2 * steps * 50);
    }
    const int32_t result = display.Send(bytes);
    display.StartEffect(std::move(effect));
    return result;
  });
}

int32_t XEL_WINAPI Bematech_CD_CentralizaTexto(const char* Text, int32_t Row) {
  return WithDisplay([&](LockedDisplay& display) {
    if (!IsRow(Row, display.profile())) return kInvalidParameter;
    return WriteRow(display, Row, Centered(TextOf(Text), display.profile().columns));
  });
}

int32_t XEL_WINAPI Bematech_CD_FixaPreco(const char* Description, const char* Price, int32_t Row) {
  return WithDisplay([&](LockedDisplay& display) {
    if (!IsRow(Row, display.profile())) return kInvalidParameter;
    const size_t columns = display.profile().columns;
    const std::string_view price = TextOf(Price).substr(0, columns);
    // The description stops one space short of the price.
    const size_t taken = price.empty() ? 0 : price.size() + 1;
    std::string line(TextOf(Description).substr(0, taken < columns ? columns - taken : 0));
    line.resize(columns - price.size(), ' ');
    line.append(price);
    return WriteRow(display, Row, line);
  });
}

int32_t XEL_WINAPI Bematech_CD_LetraALetra(const char* Text, int32_t Row, int32_t IntervalMs) {
  return WithDisplay([&](LockedDisplay& display) {
    const Profile& profile = display.profile();
    if (!IsRow(Row, profile) || !InRange(IntervalMs, 10, 10'000)) return kInvalidParameter;
    if (!display.HasPort()) return kPortNotOpen;
    const std::string_view text = TextOf(Text).substr(0, profile.columns);
    std::string bytes = display.StopEffect();
    display.RecordText(Row, 1, text.substr(0, 1));
    const int32_t result = display.Send(bytes + display.Render());
    if (text.size() < 2) return result;
    // The cursor stays after each letter, so each further one is one byte.
    Effect effect;
    effect.kind = Effect::Kind::kLetters;
    effect.letters = text.substr(1);
    effect.row = Row;
    effect.column = 2;
    effect.interval = std::chrono::milliseconds(IntervalMs);
    display.StartEffect(std::move(effect));
    return result;
  });
}

int32_t XEL_WINAPI Bematech_CD_SomaPreco(int32_t Cents, int32_t Row) {
  return WithDisplay([&](LockedDisplay& display) {
    const int64_t total = display.totalCents() + Cents;
    if (!IsRow(Row, display.profile()) || total > kLargestTotal || total < -kLargestTotal) {
      return kInvalidParameter;
    }
    if (!display.HasPort()) return kPortNotOpen;
    const std::string amount = Money(total);
    std::string line = "TOTAL";
    line.resize(display.profile().columns - amount.size(), ' ');
    line += amount;
    const int32_t result = WriteRow(display, Row, line);
    // A total the display did not take is not kept, so that the caller may
    // add the same amount again.
    if (result == kSuccess) display.SetTotalCents(total);
    return result;
  });
}

int32_t XEL_WINAPI Bematech_CD_MoveCursor(int32_t Direction) {
  return WithDisplay([&](LockedDisplay& display) {
    if (!InRange(Direction, 0, 3)) return kInvalidParameter;
    return SendAfterEffect(display, [&] {
      const displaylib::CommandSet& commands = display.commands();
      const Place from = display.cursor();
      display.SetCursor(Stepped(from, Direction, display.profile()));
      // The display's own step where it has one and its cursor is where it
      // belongs; otherwise a move to the place.
      const std::string step = Direction == 0   ? commands.StepLeft()
                               : Direction == 1 ? commands.StepRight()
                               : Direction == 2 ? commands.StepUp()
                                                : commands.StepDown();
      if (step.empty() || !display.CursorAt(from)) return display.Render();
      display.CursorMoved();
      return step;
    });
  });
}

int32_t XEL_WINAPI Bematech_CD_MoveTexto(int32_t Row, int32_t Columns) {
  return WithDisplay([&](LockedDisplay& display) {
    const int32_t width = display.profile().columns;
    if (!IsRow(Row, display.profile()) || !InRange(Columns, -width, width)) {
      return kInvalidParameter;
    }
    if (Columns == 0) return SendAfterEffect(display, [] { return std::string(); });
    const std::string& now = display.Row(Row);
    const size_t shift = std::abs(Columns);
    const std::string blank(shift, ' ');
    const std::string line =
        Columns > 0 ? blank + now.substr(0, width - shift) : now.substr(shift) + blank;
    return WriteRow(display, Row, line);
  });
}

int32_t XEL_WINAPI Bematech_CD_ModoCursor(int32_t Mode) {
  return WithDisplay([&](LockedDisplay& display) {
    if (!InRange(Mode, 0, 1)) return kInvalidParameter;
    return SetCursor(display, Mode == 1);
  });
}

int32_t XEL_WINAPI Bematech_CD_AbrePortaSerial(const char* Port) {
  if (Port == nullptr || *Port == '\0') return kInvalidParameter;
  // The name may choose the display's family and size (profiles.h); a choice
  // the library does not know is refused before anything changes.
  // A host that always passes the same name may have them in the
  // configuration file instead (port_config.h).
  std::string name = Port;
  if (name.find('?') == std::string::npos) {
    if (const std::optional<std::string> options = displaylib::ConfiguredOptions(name)) {
      name += "?" + *options;
    }
  }
  std::string error;
  const std::optional<displaylib::PortChoice> choice = displaylib::ParsePortName(name, &error);
  if (!choice) return kInvalidParameter;
  return WithDisplay([&](LockedDisplay& display) {
    EndEffect(display);
    display.SetProfile(displaylib::WithChoice(display.profile(), *choice->model, choice->size));
    display.SetParity(choice->model->parity);
    // A port that cannot be had now is kept by name and taken by the
    // watcher as soon as it can be (unless waiting cannot mend it).
    if (!display.Open(Port)) return kPortNotOpen;
    // Initialize leaves the display cleared, in overwrite mode and steady,
    // with the profile's code table. A display that does not take it is
    // away: the watcher brings it back.
    return display.Send(display.InitializeBytes());
  });
}

int32_t XEL_WINAPI Bematech_CD_PosicionaCursor(int32_t Row, int32_t Column) {
  return WithDisplay([&](LockedDisplay& display) {
    const Profile& profile = display.profile();
    if (!IsRow(Row, profile) || !InRange(Column, 1, profile.columns)) return kInvalidParameter;
    return SendAfterEffect(display, [&] {
      display.SetCursor({Row, Column});
      return display.Render();
    });
  });
}

int32_t XEL_WINAPI Bematech_CD_ConfiguraModelo(int32_t Model) {
  return WithDisplay([&](LockedDisplay& display) {
    if (!displaylib::ModelTable(Model)) return kInvalidParameter;
    const Profile profile = displaylib::WithModel(display.profile(), Model);
    // The display is told only when its code table changes; one that is not
    // open gets the profile when it opens.
    const bool newTable = profile.table != display.profile().table;
    if (!IsOpen(display)) {
      display.SetProfile(profile);
      return kSuccess;
    }
    // Letters already shown may look different in the new table: the
    // rendering rewrites those that do.
    const Profile old = display.profile();
    display.SetProfile(profile);
    const int32_t result = SendAfterEffect(display, [&] {
      return newTable ? display.commands().SelectTable(profile.tableNumber()) + display.Render()
                      : std::string();
    });
    // Kept also for a display that is away: it returns with this profile.
    if (result != kSuccess && display.state() != LinkState::kAway) display.SetProfile(old);
    return result;
  });
}

int32_t XEL_WINAPI Bematech_CD_SetBaudRate(int32_t Baud) {
  return WithDisplay([&](LockedDisplay& display) {
    static constexpr int32_t kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    if (std::find(std::begin(kRates), std::end(kRates), Baud) == std::end(kRates)) {
      return kInvalidParameter;
    }
    // An effect ends at the old rate, before the line changes.
    if (display.state() == LinkState::kPresent && display.Send(display.StopEffect()) != kSuccess) {
      return kCommunicationError;
    }
    return display.SetBaud(static_cast<uint32_t>(Baud)) ? kSuccess : kCommunicationError;
  });
}

// The status export beside the entry points (Pkg_Xel01500/display_status.h).
extern "C" XEL_EXPORT int32_t XEL_WINAPI XelDisplay_GetStatus(XelDisplayStatus* status);
static_assert(std::is_same_v<decltype(&XelDisplay_GetStatus), TXelDisplay_GetStatus>);

int32_t XEL_WINAPI XelDisplay_GetStatus(XelDisplayStatus* status) {
  if (status == nullptr) return kInvalidParameter;
  try {
    // The status is published under a small lock of its own by whoever
    // changes the display: reading it never waits on a display.
    *status = displaylib::Display::Instance().Status();
    return kSuccess;
  } catch (...) {
    return kCommunicationError;
  }
}
