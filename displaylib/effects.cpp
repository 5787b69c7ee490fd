#include "effects.h"

#include <string_view>

namespace displaylib {

void Effects::Start(Effect effect) {
  effect_ = std::move(effect);
  due_ = Clock::now() + effect_.interval;
  running_ = true;
  ++number_;
}

std::string Effects::Stop(const CommandSet& commands) {
  if (!running_) return {};
  running_ = false;
  switch (effect_.kind) {
    case Effect::Kind::kBlink:
      return commands.Blink(0);
    case Effect::Kind::kMarquee:
      // The marquee left the display in horizontal scroll mode.
      return effect_.byDisplay ? commands.OverwriteMode() : std::string();
    case Effect::Kind::kLetters:
    case Effect::Kind::kSoftBlink:
      break;
  }
  return {};
}

std::string Effects::Step(Screen& screen) {
  due_ += effect_.interval;
  const CommandSet& commands = screen.commands();
  switch (effect_.kind) {
    case Effect::Kind::kBlink:
      running_ = false;
      return commands.Blink(0);
    case Effect::Kind::kSoftBlink:
      effect_.dark = !effect_.dark;
      if (--effect_.halves <= 0) running_ = false;
      return effect_.dark ? screen.RenderBlank() : screen.Render();
    case Effect::Kind::kMarquee:
    case Effect::Kind::kLetters:
      break;
  }
  const char letter = effect_.letters.front();
  effect_.letters.erase(0, 1);
  if (effect_.letters.empty()) running_ = false;
  if (effect_.kind == Effect::Kind::kLetters) {
    screen.RecordText(effect_.row, effect_.column, std::string_view(&letter, 1));
    ++effect_.column;
    return screen.Render();
  }
  screen.ShiftIn(effect_.row, letter);
  if (!effect_.byDisplay) return screen.Render();
  // In horizontal scroll mode, each letter written at the last column
  // shifts the row one left; the letter takes the last column.
  std::string bytes(
      1, static_cast<char>(ToDisplayByte(screen.profile().table, static_cast<uint8_t>(letter))));
  screen.ShownAsKept();
  if (!running_) bytes += commands.OverwriteMode();
  return bytes;
}

std::string Effects::ResumeBytes(Screen& screen) const {
  if (!running_) return {};
  const CommandSet& commands = screen.commands();
  switch (effect_.kind) {
    case Effect::Kind::kBlink:
      return commands.Blink(effect_.blinkSteps);
    case Effect::Kind::kMarquee: {
      if (!effect_.byDisplay) return {};
      // As the marquee began: at the right end in horizontal scroll mode, the
      // last column's letter written there again, so that each further letter
      // shifts the row (the first letter written at the end does not).
      const std::string& row = screen.Row(effect_.row);
      const std::string bytes =
          commands.MoveTo({effect_.row, screen.profile().columns}) +
          commands.HorizontalScrollMode() +
          ToDisplay(screen.profile().table, std::string_view(row).substr(row.size() - 1));
      screen.ShownAsKept();
      return bytes;
    }
    case Effect::Kind::kLetters:
    case Effect::Kind::kSoftBlink:
      // The restored screen is where they go on from.
      break;
  }
  return {};
}

}  // namespace displaylib
