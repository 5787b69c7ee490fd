#include "display.h"

#include <algorithm>

#include "Pkg_Xel01500/BemaCD32.h"
#include "platform/timeout.h"

namespace displaylib {

namespace {

// The models the library knows. All speak the same 2x20 command set and differ
// in the code table their texts are shown in; model 21, the one the module
// selects, has PC850, which holds every Portuguese letter.
constexpr Profile kProfiles[] = {
    {20, 2, 20, CodeTable::kPc437},
    {21, 2, 20, CodeTable::kPc850},
    {22, 2, 20, CodeTable::kPc860},
    {23, 2, 20, CodeTable::kWindows1252},
};
constexpr int32_t kDefaultModel = 21;

// The blink command with n = 0: the display shows steadily again.
constexpr char kBlinkOff[] = {0x1F, 0x45, 0x00};
// Overwrite mode, the display's default, which the marquee leaves.
constexpr char kOverwriteMode[] = {0x1F, 0x01};

// A write ends within what is left of the call's budget, unless its bytes
// need more time on the line at this rate (10 bit times each), in which case
// it gets their wire time and no more; past that it counts as failed.
platform::SerialTimeouts TimeoutsFor(uint32_t baud, Clock::time_point deadline, size_t bytes = 0) {
  const auto left = std::chrono::floor<std::chrono::milliseconds>(deadline - Clock::now());
  return platform::WriteTimeoutsWithin(std::clamp(left, std::chrono::milliseconds(0), kCallBudget),
                                       baud, bytes);
}

std::string MoveTo(int row, int column) {
  return {0x1F, 0x24, static_cast<char>(column), static_cast<char>(row)};
}

}  // namespace

const Profile* FindProfile(int32_t model) {
  for (const Profile& profile : kProfiles) {
    if (profile.model == model) return &profile;
  }
  return nullptr;
}

Display& Display::Instance() {
  // Deliberately leaked: a worker or a caller may still be inside it while
  // the process runs its exit handlers and static destructors.
  static Display* display = new Display;
  return *display;
}

Display::Display() : profile_(FindProfile(kDefaultModel)) { ClearShadow(); }

std::unique_ptr<platform::SerialDevice> Display::OpenDevice(
    platform::SerialSettings& settings) const {
  std::unique_ptr<platform::SerialDevice> device = platform::CreateSerialDevice();
  if (device == nullptr) return nullptr;
  // The device takes port names as the direct path gives them, so both name
  // a port the same way (platform/port_name.h).
  bool ready =
      device->Open(portName_) && device->ReadSettings(settings) && device->SetQueueSizes(256, 256);
  if (ready) {
    settings.baudRate = baud_;
    settings.dataBits = 8;
    settings.parity = platform::Parity::None;
    settings.stopBits = platform::StopBits::One;
    ready = device->ApplySettings(settings);
  }
  if (!ready) {
    device->Close();
    return nullptr;
  }
  return device;
}

bool Display::Open(const std::string& port) {
  portName_ = port;
  platform::SerialSettings settings;
  port_ = OpenDevice(settings);
  if (port_ == nullptr) return false;
  settings_ = settings;
  lost_ = false;
  cursorShown_ = false;
  ClearShadow();
  totalCents_ = 0;
  return true;
}

std::jthread Display::Close() {
  effectRunning_ = false;
  lost_ = false;
  if (port_ != nullptr) {
    // Output still queued gets what is left of the call's budget to leave.
    port_->ApplyTimeouts(TimeoutsFor(baud_, deadline_));
    port_->Close();
  }
  port_.reset();
  std::jthread worker = std::move(worker_);
  worker.request_stop();
  return worker;
}

bool Display::Write(std::string_view bytes) {
  uint32_t written = 0;
  return port_->ApplyTimeouts(TimeoutsFor(baud_, deadline_, bytes.size())) &&
         port_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written) &&
         written == bytes.size();
}

int32_t Display::Send(std::string_view bytes) {
  if (!IsOpen()) return bemacd::kPortNotOpen;
  if (lost_ && !Revive()) return bemacd::kCommunicationError;
  if (bytes.empty()) return bemacd::kSuccess;
  if (Write(bytes)) return bemacd::kSuccess;
  Lose();
  return bemacd::kCommunicationError;
}

void Display::Lose() {
  // What the line did not take is dropped with the port (closing never
  // waits on a stalled line); the display's screen is no longer known, so
  // the next open restores all of it.
  if (port_ != nullptr) port_->Close();
  port_.reset();
  lost_ = true;
  nextRetry_ = Clock::now() + kRetryInterval;
}

bool Display::Revive() {
  if (!lost_) return true;
  const Clock::time_point now = Clock::now();
  if (now < nextRetry_) return false;
  nextRetry_ = now + kRetryInterval;
  platform::SerialSettings settings;
  port_ = OpenDevice(settings);
  if (port_ == nullptr) return false;
  if (!Write(RestoreBytes())) {
    Lose();
    return false;
  }
  settings_ = settings;
  lost_ = false;
  return true;
}

std::string Display::RestoreBytes() const {
  // Initialize (which also sets the brightness the library never changes),
  // the code table, the cursor, then both rows as last written.
  std::string bytes = {0x1B, 0x40, 0x1B, 0x74, static_cast<char>(profile_->table)};
  bytes += {0x1F, 0x43, static_cast<char>(cursorShown_ ? 1 : 0)};
  for (int row = 1; row <= profile_->rows; ++row) {
    bytes += MoveTo(row, 1) + ToDisplay(profile_->table, shadow_[row - 1]);
  }
  if (!effectRunning_) return bytes;
  switch (effect_.kind) {
    case Effect::Kind::kBlink:
      bytes += {0x1F, 0x45, static_cast<char>(effect_.blinkSteps)};
      break;
    case Effect::Kind::kMarquee: {
      // As the marquee began: at the right end in horizontal scroll mode, the
      // last column's letter written there again, so that each further letter
      // shifts the row (the first letter written at the end does not).
      const std::string& row = shadow_[effect_.row - 1];
      bytes += MoveTo(effect_.row, 1) + std::string{0x1F, 0x0D, 0x1F, 0x03} +
               ToDisplay(profile_->table, std::string_view(row).substr(row.size() - 1));
      break;
    }
    case Effect::Kind::kLetters:
      bytes += MoveTo(effect_.row, effect_.column);
      break;
  }
  return bytes;
}

std::string Display::StopEffect() {
  if (!effectRunning_) return {};
  effectRunning_ = false;
  switch (effect_.kind) {
    case Effect::Kind::kBlink:
      return std::string(kBlinkOff, sizeof kBlinkOff);
    case Effect::Kind::kMarquee:
      return std::string(kOverwriteMode, sizeof kOverwriteMode);
    case Effect::Kind::kLetters:
      break;
  }
  return {};
}

void Display::StartEffect(Effect effect) {
  // The worker lives from the first effect after an open until the close.
  if (!worker_.joinable()) {
    worker_ = std::jthread([this](std::stop_token stop) { RunEffects(stop); });
  }
  effect_ = std::move(effect);
  due_ = Clock::now() + effect_.interval;
  effectRunning_ = true;
  ++effectNumber_;
  wake_.notify_all();
}

void Display::RunEffects(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!effectRunning_) {
      wake_.wait(lock, stop, [this] { return effectRunning_; });
      continue;
    }
    // Sleep until the step is due, unless the effect is stopped or replaced
    // meanwhile; a replaced effect is waited for afresh.
    const uint64_t number = effectNumber_;
    const bool changed = wake_.wait_until(
        lock, stop, due_, [&] { return !effectRunning_ || effectNumber_ != number; });
    if (changed || stop.stop_requested()) continue;
    BeginCall(Clock::now() + kCallBudget);
    try {
      if (Step(effect_)) {
        due_ += effect_.interval;
      } else {
        effectRunning_ = false;
      }
    } catch (...) {
      // Out of memory in the middle of an effect: the effect ends there.
      effectRunning_ = false;
    }
  }
}

bool Display::Step(Effect& effect) {
  // A lost display is tried again before the step, so that what brings it back
  // shows the effect as far as it had come; while it stays lost, the effect
  // goes on in the library's record alone.
  const bool live = Revive();
  if (effect.kind == Effect::Kind::kBlink) {
    if (live) Send(std::string_view(kBlinkOff, sizeof kBlinkOff));
    return false;
  }
  const char letter = effect.letters.front();
  effect.letters.erase(0, 1);
  std::string bytes(1, static_cast<char>(ToDisplayByte(profile_->table, letter)));
  if (effect.kind == Effect::Kind::kMarquee) {
    // In horizontal scroll mode, each letter written at the last column
    // shifts the row one left; the letter takes the last column.
    std::string& row = shadow_[effect.row - 1];
    row.erase(0, 1);
    row.push_back(letter);
    if (effect.letters.empty()) bytes.append(kOverwriteMode, sizeof kOverwriteMode);
  } else {
    RecordText(effect.row, effect.column, std::string_view(&letter, 1));
    ++effect.column;
  }
  // A step that fails loses the display; the effect goes on in the record,
  // and a display that comes back shows it as far as it has come.
  if (live) Send(bytes);
  return !effect.letters.empty();
}

void Display::SetProfile(const Profile& profile) {
  const bool resized = profile.rows != profile_->rows || profile.columns != profile_->columns;
  profile_ = &profile;
  if (resized) ClearShadow();
}

bool Display::SetBaud(uint32_t baud) {
  if (port_ != nullptr) {
    platform::SerialSettings settings = settings_;
    settings.baudRate = baud;
    if (!port_->ApplySettings(settings)) return false;
    settings_ = settings;
  }
  baud_ = baud;
  return true;
}

void Display::RecordText(int row, int column, std::string_view text) {
  int index = (row - 1) * profile_->columns + (column - 1);
  for (char c : text) {
    if (index >= profile_->rows * profile_->columns) break;
    shadow_[index / profile_->columns][index % profile_->columns] = c;
    ++index;
  }
}

void Display::ClearShadow() { shadow_.assign(profile_->rows, std::string(profile_->columns, ' ')); }

}  // namespace displaylib
