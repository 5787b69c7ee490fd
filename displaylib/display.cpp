#include "display.h"

#include "Pkg_Xel01500/BemaCD32.h"

namespace displaylib {

namespace {

using Clock = std::chrono::steady_clock;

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

// A write may take what its bytes need on the line at this rate (10 bit times
// each, rounded up to whole milliseconds) and one second more for a display
// that is slow to take them; past that it counts as failed.
platform::SerialTimeouts TimeoutsFor(uint32_t baud) {
  platform::SerialTimeouts timeouts;
  timeouts.writeTotalPerByteMs = (10'000 + baud - 1) / baud;
  timeouts.writeTotalConstantMs = 1000;
  return timeouts;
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

bool Display::Open(const std::string& port) {
  std::unique_ptr<platform::SerialDevice> device = platform::CreateSerialDevice();
  if (device == nullptr) return false;
  // The device takes port names as the direct path gives them, so both name
  // a port the same way (platform/port_name.h).
  platform::SerialSettings settings;
  bool ready =
      device->Open(port) && device->ReadSettings(settings) && device->SetQueueSizes(256, 256);
  if (ready) {
    settings.baudRate = baud_;
    settings.dataBits = 8;
    settings.parity = platform::Parity::None;
    settings.stopBits = platform::StopBits::One;
    ready = device->ApplySettings(settings) && device->ApplyTimeouts(TimeoutsFor(baud_));
  }
  if (!ready) {
    device->Close();
    return false;
  }
  port_ = std::move(device);
  settings_ = settings;
  ClearShadow();
  totalCents_ = 0;
  return true;
}

std::jthread Display::Close() {
  effectRunning_ = false;
  if (port_ != nullptr) port_->Close();
  port_.reset();
  std::jthread worker = std::move(worker_);
  worker.request_stop();
  return worker;
}

int32_t Display::Send(std::string_view bytes) {
  if (port_ == nullptr) return bemacd::kPortNotOpen;
  if (bytes.empty()) return bemacd::kSuccess;
  uint32_t written = 0;
  const bool ok = port_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), written);
  return ok && written == bytes.size() ? bemacd::kSuccess : bemacd::kCommunicationError;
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
  if (effect.kind == Effect::Kind::kBlink) {
    Send(std::string_view(kBlinkOff, sizeof kBlinkOff));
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
  return Send(bytes) == bemacd::kSuccess && !effect.letters.empty();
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
    if (!port_->ApplySettings(settings) || !port_->ApplyTimeouts(TimeoutsFor(baud))) return false;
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
