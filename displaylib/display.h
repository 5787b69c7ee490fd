// The one display the library drives: its port, its profile, what the library
// last wrote on it, and the effect that may be running on it. The entry points
// (BemaCD32.cpp) work on it one at a time under its lock; a background worker
// carries effects on under the same lock, so that bytes never interleave.
//
// Every call has one time budget, kCallBudget, for everything it waits on: the
// lock (while another call or the worker writes) and its own write. A write
// that fails, on a line that stalled or on a device that has gone, closes the
// port and leaves the display lost: calls then answer at once with a
// communication error, except that at most every kRetryInterval one of them
// opens the same port name again. When that works, the display is first
// brought back to what the library last knew it showed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "code_tables.h"
#include "platform/serial_device.h"

namespace displaylib {

// A display model: its size and the code table its texts are shown in.
struct Profile {
  int32_t model;
  int rows;
  int columns;
  CodeTable table;
};

// The profile of model number model, or null for an unknown number.
const Profile* FindProfile(int32_t model);

// Something that goes on after its call has returned: one step every
// interval until it is over, or until any later call stops it.
struct Effect {
  enum class Kind : uint8_t {
    kBlink,    // one step: the blinking ends
    kMarquee,  // each step shifts the row left and brings in the next letter
    kLetters,  // each step writes the next letter
  };
  Kind kind = Kind::kBlink;
  std::string letters;  // Windows-1252 letters still to come, one per step
  int row = 1;
  int column = 1;          // kLetters: where the next letter goes
  uint8_t blinkSteps = 0;  // kBlink: the blink command's parameter
  std::chrono::milliseconds interval{0};
};

using Clock = std::chrono::steady_clock;

// How long any call may wait, in all, on a line that makes no progress.
constexpr std::chrono::milliseconds kCallBudget{1000};
// How often a lost display's port is tried again, at most.
constexpr std::chrono::milliseconds kRetryInterval{500};

class Display {
 public:
  // The display of this process. It is never destroyed, so that a worker
  // still running at process exit finds it intact.
  static Display& Instance();

  // Held by every entry point for the whole of its work, taken with a
  // deadline (see Call).
  std::timed_mutex& mutex() { return mutex_; }

  // Everything below is called with mutex() held.

  // Starts a call that must be over by deadline: its writes wait no longer.
  void BeginCall(Clock::time_point deadline) { deadline_ = deadline; }

  // Open as far as the caller knows: also while lost.
  bool IsOpen() const { return port_ != nullptr || lost_; }
  bool IsLost() const { return lost_; }
  const Profile& profile() const { return *profile_; }

  // Opens port (a port name, as the direct path names it) at the baud rate
  // set, 8N1, for exclusive use. False, with nothing left open, when any step
  // fails. The screen shadow is blank and the running total 0 afterwards.
  bool Open(const std::string& port);

  // Closes the port, if open. The running effect is dropped without its
  // closing bytes (the caller sends them first); the worker, if any, is
  // handed back to be joined once mutex() is released.
  std::jthread Close();

  // Writes bytes to the port in one write, first bringing a lost display back
  // when its retry is due. kSuccess (also for no bytes on a live port),
  // kCommunicationError when the display is lost or the write fails or does
  // not get through by the call's deadline, kPortNotOpen.
  int32_t Send(std::string_view bytes);

  // Whether the cursor is shown, as the library last set it.
  void SetCursorShown(bool shown) { cursorShown_ = shown; }

  // Stops the running effect, if any, and returns the bytes that end it on
  // the display (to be sent before anything else), or the empty text.
  std::string StopEffect();

  // Runs effect from now on: its first step comes after its interval.
  void StartEffect(Effect effect);

  // Switches to profile; the shadow goes blank when the size changes.
  void SetProfile(const Profile& profile);

  uint32_t baud() const { return baud_; }
  // Applies baud to the open port (if any) and keeps it for later opens.
  // False, keeping the old rate, when the port refuses it.
  bool SetBaud(uint32_t baud);

  // What the library last wrote, as Windows-1252 letters: one text of
  // profile().columns per row, row 1 first.
  std::vector<std::string>& shadow() { return shadow_; }
  // Records text written from row, column on, wrapping to the next row as the
  // display does in overwrite mode and stopping at the end of the screen.
  void RecordText(int row, int column, std::string_view text);
  void ClearShadow();

  int64_t& totalCents() { return totalCents_; }

 private:
  Display();
  void RunEffects(std::stop_token stop);
  // Closes the port after a failed write; calls answer at once from now on.
  void Lose();
  // When a lost display's retry is due, opens its port again and sends what
  // brings the screen back. True when the display is live again.
  bool Revive();
  // The bytes that bring a freshly opened display to what the library last
  // knew it showed, the running effect included.
  std::string RestoreBytes() const;
  // Opens portName_ at baud_, 8N1, for exclusive use.
  std::unique_ptr<platform::SerialDevice> OpenDevice(platform::SerialSettings& settings) const;
  // Writes bytes within the call's deadline.
  bool Write(std::string_view bytes);
  // Carries out the running effect's next step and says whether it goes on.
  bool Step(Effect& effect);

  std::timed_mutex mutex_;
  std::condition_variable_any wake_;  // a new effect, or the worker is to stop
  std::unique_ptr<platform::SerialDevice> port_;
  std::string portName_;  // as opened, for the retries of a lost display
  bool lost_ = false;
  Clock::time_point nextRetry_;
  Clock::time_point deadline_;  // of the call under way
  bool cursorShown_ = false;
  platform::SerialSettings settings_;  // as applied to the open port
  uint32_t baud_ = 9600;
  const Profile* profile_;
  std::vector<std::string> shadow_;
  int64_t totalCents_ = 0;

  bool effectRunning_ = false;
  Effect effect_;
  std::chrono::steady_clock::time_point due_;  // of the effect's next step
  uint64_t effectNumber_ = 0;                  // counts starts, so the worker sees a new one
  std::jthread worker_;                        // started by the first effect after an open
};

}  // namespace displaylib
