// The 18 entry points of our stand-in "BemaCD32.dll", as documented in
// Pkg_Xel01500/BemaCD32.h, over the display command set of display-protocol.md.
//
// Each entry point checks its arguments first (-2, nothing sent), then that
// the port is open (-1), then stops a running effect and sends, in one write,
// the bytes that end that effect followed by its own.
#include "Pkg_Xel01500/BemaCD32.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "Pkg_Xel01500/display_status.h"
#include "code_tables.h"
#include "display.h"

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
using displaylib::Display;
using displaylib::Effect;
using displaylib::Profile;
using displaylib::ToDisplay;

// Command bytes of display-protocol.md.
constexpr uint8_t kClear = 0x0C;
constexpr uint8_t kClearLine = 0x18;

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string MoveTo(int32_t row, int32_t column) {
  return Bytes({0x1F, 0x24, static_cast<uint8_t>(column), static_cast<uint8_t>(row)});
}

std::string CursorShown(bool shown) { return Bytes({0x1F, 0x43, shown ? uint8_t{1} : uint8_t{0}}); }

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

// Takes the display's lock for a call, waiting no longer than the call's
// budget; the lock is not owned when the budget ran out first.
std::unique_lock<std::timed_mutex> BeginCall(Display& display) {
  const auto deadline = displaylib::Clock::now() + displaylib::kCallBudget;
  std::unique_lock lock(display.mutex(), deadline);
  if (lock.owns_lock()) display.BeginCall(deadline);
  return lock;
}

// Runs operation on the display under its lock. No exception leaves: one
// that does (out of memory, no thread to be had) counts as the display not
// having been reached, as does a lock still held by another call or the
// effect worker when the budget runs out.
template <typename Operation>
int32_t WithDisplay(Operation operation) noexcept {
  try {
    Display& display = Display::Instance();
    const std::unique_lock lock = BeginCall(display);
    if (!lock.owns_lock()) return kCommunicationError;
    return operation(display);
  } catch (...) {
    return kCommunicationError;
  }
}

// For entry points that only send: checks the port, stops a running effect and
// sends its closing bytes followed by compose()'s.
template <typename Compose>
int32_t SendAfterEffect(Display& display, Compose compose) {
  if (!display.IsOpen()) return kPortNotOpen;
  std::string bytes = display.StopEffect();
  bytes += compose();
  return display.Send(bytes);
}

// Writes a whole row: line holds exactly the profile's columns.
int32_t WriteRow(Display& display, int32_t row, const std::string& line) {
  return SendAfterEffect(display, [&] {
    display.shadow()[row - 1] = line;
    return MoveTo(row, 1) + ToDisplay(display.profile().table, line);
  });
}

// Sends the closing bytes of a running effect and closes the port. The
// worker, if one ran, is handed back to be joined once the lock is released.
// A lost display is not opened again only to be closed.
std::jthread CloseDisplay(Display& display) {
  const std::string closing = display.StopEffect();
  if (!display.IsLost()) display.Send(closing);
  return display.Close();
}

// Shows or hides the cursor, and keeps which for a display that comes back.
int32_t SetCursor(Display& display, bool shown) {
  const int32_t result = SendAfterEffect(display, [&] { return CursorShown(shown); });
  if (result == kSuccess) display.SetCursorShown(shown);
  return result;
}

}  // namespace

int32_t XEL_WINAPI Bematech_CD_FechaPortaSerial() {
  try {
    Display& display = Display::Instance();
    std::jthread worker;  // joined last, after the lock is released
    const std::unique_lock lock = BeginCall(display);
    if (!lock.owns_lock()) return kCommunicationError;
    if (!display.IsOpen()) return kPortNotOpen;
    worker = CloseDisplay(display);
    return kSuccess;
  } catch (...) {
    return kCommunicationError;
  }
}

int32_t XEL_WINAPI Bematech_CD_LimpaDisplay() {
  return WithDisplay([](Display& display) {
    return SendAfterEffect(display, [&] {
      display.ClearShadow();
      return Bytes({kClear});
    });
  });
}

int32_t XEL_WINAPI Bematech_CD_ApagaCursor() {
  return WithDisplay([](Display& display) { return SetCursor(display, false); });
}

int32_t XEL_WINAPI Bematech_CD_MostraCursor() {
  return WithDisplay([](Display& display) { return SetCursor(display, true); });
}

int32_t XEL_WINAPI Bematech_CD_EnviaTexto(const char* Text, int32_t Row, int32_t Column) {
  return WithDisplay([&](Display& display) {
    const Profile& profile = display.profile();
    if (!IsRow(Row, profile) || !InRange(Column, 1, profile.columns)) return kInvalidParameter;
    return SendAfterEffect(display, [&] {
      // The display wraps from the end of one row to the start of the next;
      // what would go past the end of the screen is cut.
      const int room = (profile.rows - Row + 1) * profile.columns - (Column - 1);
      const std::string_view text = TextOf(Text).substr(0, room);
      display.RecordText(Row, Column, text);
      return MoveTo(Row, Column) + ToDisplay(profile.table, text);
    });
  });
}

int32_t XEL_WINAPI Bematech_CD_PassaTexto(const char* Text, int32_t Row, int32_t IntervalMs) {
  return WithDisplay([&](Display& display) {
    const Profile& profile = display.profile();
    if (!IsRow(Row, profile) || !InRange(IntervalMs, 10, 10'000)) return kInvalidParameter;
    if (!display.IsOpen()) return kPortNotOpen;
    const std::string_view text = TextOf(Text);
    // The row is cleared; the first letter goes in at the right end in
    // horizontal scroll mode, where each further letter shifts the row left.
    std::string bytes = display.StopEffect() + MoveTo(Row, 1) + Bytes({kClearLine});
    std::string& shadowRow = display.shadow()[Row - 1];
    shadowRow.assign(profile.columns, ' ');
    if (text.empty()) return display.Send(bytes);
    bytes += Bytes({0x1F, 0x0D, 0x1F, 0x03}) + ToDisplay(profile.table, text.substr(0, 1));
    shadowRow.back() = text.front();
    const int32_t result = display.Send(bytes);
    if (result != kSuccess) return result;
    // Then the rest, and as many spaces as push the last letter out.
    Effect effect;
    effect.kind = Effect::Kind::kMarquee;
    effect.letters = std::string(text.substr(1)) + std::string(profile.columns, ' ');
    effect.row = Row;
    effect.interval = std::chrono::milliseconds(IntervalMs);
    display.StartEffect(std::move(effect));
    return kSuccess;
  });
}

int32_t XEL_WINAPI Bematech_CD_PiscaTexto(const char* Text, int32_t Times, int32_t IntervalMs) {
  return WithDisplay([&](Display& display) {
    // The display's own blink command times the blinking in steps of 50 ms,
    // 1 to 254 of them (255 would switch it off).
    if (!InRange(Times, 1, 1000) || !InRange(IntervalMs, 50, 12'700)) return kInvalidParameter;
    if (!display.IsOpen()) return kPortNotOpen;
    const Profile& profile = display.profile();
    const int steps = (IntervalMs + 25) / 50;
    const std::string_view text = TextOf(Text).substr(0, profile.rows * profile.columns);
    display.ClearShadow();
    display.RecordText(1, 1, text);
    const std::string bytes = display.StopEffect() + Bytes({kClear}) +
                              ToDisplay(profile.table, text) +
                              Bytes({0x1F, 0x45, static_cast<uint8_t>(steps)});
    const int32_t result = display.Send(bytes);
    if (result != kSuccess) return result;
    // The library only has to end the blinking once the display has blinked
    // Times times, on and off.
    Effect effect;
    effect.kind = Effect::Kind::kBlink;
    effect.blinkSteps = static_cast<uint8_t>(steps);
    effect.interval = std::chrono::milliseconds(int64_t{Times} * 2 * steps * 50);
    display.StartEffect(std::move(effect));
    return kSuccess;
  });
}

int32_t XEL_WINAPI Bematech_CD_CentralizaTexto(const char* Text, int32_t Row) {
  return WithDisplay([&](Display& display) {
    if (!IsRow(Row, display.profile())) return kInvalidParameter;
    return WriteRow(display, Row, Centered(TextOf(Text), display.profile().columns));
  });
}

int32_t XEL_WINAPI Bematech_CD_FixaPreco(const char* Description, const char* Price, int32_t Row) {
  return WithDisplay([&](Display& display) {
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
  return WithDisplay([&](Display& display) {
    const Profile& profile = display.profile();
    if (!IsRow(Row, profile) || !InRange(IntervalMs, 10, 10'000)) return kInvalidParameter;
    if (!display.IsOpen()) return kPortNotOpen;
    const std::string_view text = TextOf(Text).substr(0, profile.columns);
    std::string bytes = display.StopEffect() + MoveTo(Row, 1);
    if (!text.empty()) {
      bytes += ToDisplay(profile.table, text.substr(0, 1));
      display.RecordText(Row, 1, text.substr(0, 1));
    }
    const int32_t result = display.Send(bytes);
    if (result != kSuccess || text.size() < 2) return result;
    // The cursor stays after each letter, so each further one is one byte.
    Effect effect;
    effect.kind = Effect::Kind::kLetters;
    effect.letters = text.substr(1);
    effect.row = Row;
    effect.column = 2;
    effect.interval = std::chrono::milliseconds(IntervalMs);
    display.StartEffect(std::move(effect));
    return kSuccess;
  });
}

int32_t XEL_WINAPI Bematech_CD_SomaPreco(int32_t Cents, int32_t Row) {
  return WithDisplay([&](Display& display) {
    const int64_t total = display.totalCents() + Cents;
    if (!IsRow(Row, display.profile()) || total > kLargestTotal || total < -kLargestTotal) {
      return kInvalidParameter;
    }
    if (!display.IsOpen()) return kPortNotOpen;
    const std::string amount = Money(total);
    std::string line = "TOTAL";
    line.resize(display.profile().columns - amount.size(), ' ');
    line += amount;
    const int32_t result = WriteRow(display, Row, line);
    // A total the display did not take is not kept, so that the caller may
    // add the same amount again.
    if (result == kSuccess) display.totalCents() = total;
    return result;
  });
}

int32_t XEL_WINAPI Bematech_CD_MoveCursor(int32_t Direction) {
  return WithDisplay([&](Display& display) {
    // Left, right, up, down.
    static constexpr std::string_view kMoves[] = {"\x08", "\x09", "\x1F\x0A", "\x0A"};
    if (!InRange(Direction, 0, 3)) return kInvalidParameter;
    return SendAfterEffect(display, [&] { return std::string(kMoves[Direction]); });
  });
}

int32_t XEL_WINAPI Bematech_CD_MoveTexto(int32_t Row, int32_t Columns) {
  return WithDisplay([&](Display& display) {
    const int32_t width = display.profile().columns;
    if (!IsRow(Row, display.profile()) || !InRange(Columns, -width, width)) {
      return kInvalidParameter;
    }
    if (Columns == 0) return SendAfterEffect(display, [] { return std::string(); });
    const std::string& now = display.shadow()[Row - 1];
    const size_t shift = std::abs(Columns);
    const std::string blank(shift, ' ');
    const std::string line =
        Columns > 0 ? blank + now.substr(0, width - shift) : now.substr(shift) + blank;
    return WriteRow(display, Row, line);
  });
}

int32_t XEL_WINAPI Bematech_CD_ModoCursor(int32_t Mode) {
  return WithDisplay([&](Display& display) {
    if (!InRange(Mode, 0, 1)) return kInvalidParameter;
    return SetCursor(display, Mode == 1);
  });
}

int32_t XEL_WINAPI Bematech_CD_AbrePortaSerial(const char* Port) {
  if (Port == nullptr || *Port == '\0') return kInvalidParameter;
  try {
    Display& display = Display::Instance();
    std::jthread worker;  // of an earlier open; joined last, after the lock is released
    const std::unique_lock lock = BeginCall(display);
    if (!lock.owns_lock()) return kCommunicationError;
    if (display.IsOpen()) worker = CloseDisplay(display);
    if (!display.Open(Port)) return kPortNotOpen;
    // Initialize leaves the display cleared, in overwrite mode and steady;
    // then the profile's code table.
    const int32_t result = display.Send(
        Bytes({0x1B, 0x40, 0x1B, 0x74, static_cast<uint8_t>(display.profile().table)}));
    if (result != kSuccess) display.Close();  // no worker runs before the first effect
    return result;
  } catch (...) {
    return kCommunicationError;
  }
}

int32_t XEL_WINAPI Bematech_CD_PosicionaCursor(int32_t Row, int32_t Column) {
  return WithDisplay([&](Display& display) {
    const Profile& profile = display.profile();
    if (!IsRow(Row, profile) || !InRange(Column, 1, profile.columns)) return kInvalidParameter;
    return SendAfterEffect(display, [&] { return MoveTo(Row, Column); });
  });
}

int32_t XEL_WINAPI Bematech_CD_ConfiguraModelo(int32_t Model) {
  return WithDisplay([&](Display& display) {
    const Profile* profile = displaylib::FindProfile(Model);
    if (profile == nullptr) return kInvalidParameter;
    if (!display.IsOpen()) {
      display.SetProfile(*profile);
      return kSuccess;
    }
    // The display is told only when its code table changes.
    const bool newTable = profile->table != display.profile().table;
    const int32_t result = SendAfterEffect(display, [&] {
      return newTable ? Bytes({0x1B, 0x74, static_cast<uint8_t>(profile->table)}) : std::string();
    });
    if (result == kSuccess) display.SetProfile(*profile);
    return result;
  });
}

int32_t XEL_WINAPI Bematech_CD_SetBaudRate(int32_t Baud) {
  return WithDisplay([&](Display& display) {
    static constexpr int32_t kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    if (std::find(std::begin(kRates), std::end(kRates), Baud) == std::end(kRates)) {
      return kInvalidParameter;
    }
    // An effect ends at the old rate, before the line changes.
    if (display.IsOpen() && display.Send(display.StopEffect()) != kSuccess) {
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
  // A first cut: the snapshot is taken only when the display is not busy, so
  // that a reader never waits; otherwise the last one is handed out.
  static std::mutex snapshotMutex;
  static XelDisplayStatus snapshot{};
  std::lock_guard snapshotLock(snapshotMutex);
  Display& display = Display::Instance();
  std::unique_lock lock(display.mutex(), std::try_to_lock);
  if (lock.owns_lock()) {
    XelDisplayStatus now{};
    now.state = !display.IsOpen()  ? XEL_DISPLAY_CLOSED
                : display.IsLost() ? XEL_DISPLAY_AWAY
                                   : XEL_DISPLAY_PRESENT;
    if (display.IsOpen()) {
      now.rows = display.profile().rows;
      now.columns = display.profile().columns;
      for (int row = 0; row < now.rows && row < XEL_DISPLAY_MAX_ROWS; ++row) {
        display.shadow()[row].copy(now.screen[row], XEL_DISPLAY_MAX_COLUMNS);
      }
    }
    now.changes = snapshot.changes;
    if (std::memcmp(&now, &snapshot, sizeof now) != 0) {
      now.changes = snapshot.changes + 1;
      snapshot = now;
    }
  }
  *status = snapshot;
  return kSuccess;
}
