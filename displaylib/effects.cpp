#include "effects.h"

#include <string_view>

#include "commands.h"

namespace displaylib {

void Effects::Start(Effect effect) {
  effect_ = std::move(effect);
  due_ = Clock::now() + effect_.interval;
  running_ = true;
  ++number_;
}

std::string Effects::Stop() {
  if (!running_) return {};
  running_ = false;
  switch (effect_.kind) {
    case Effect::Kind::kBlink:
      return command::Blink(0);
    case Effect::Kind::kMarquee:
      // The marquee left the display in horizontal scroll mode.
      return command::OverwriteMode();
    case Effect::Kind::kLetters:
      break;
  }
  return {};
}

std::string Effects::Step(Screen& screen) {
  due_ += effect_.interval;
  if (effect_.kind == Effect::Kind::kBlink) {
    running_ = false;
    return command::Blink(0);
  }
  const CodeTable table = screen.profile().table;
  const char letter = effect_.letters.front();
  effect_.letters.erase(0, 1);
  std::string bytes(1, static_cast<char>(ToDisplayByte(table, static_cast<uint8_t>(letter))));
  if (effect_.kind == Effect::Kind::kMarquee) {
    // In horizontal scroll mode, each letter written at the last column
    // shifts the row one left; the letter takes the last column.
    screen.ShiftIn(effect_.row, letter);
    if (effect_.letters.empty()) bytes += command::OverwriteMode();
  } else {
    screen.RecordText(effect_.row, effect_.column, std::string_view(&letter, 1));
    ++effect_.column;
  }
  if (effect_.letters.empty()) running_ = false;
  return bytes;
}

std::string Effects::ResumeBytes(const Screen& screen) const {
  if (!running_) return {};
  switch (effect_.kind) {
    case Effect::Kind::kBlink:
      return command::Blink(effect_.blinkSteps);
    case Effect::Kind::kMarquee: {
      // As the marquee began: at the right end in horizontal scroll mode, the
      // last column's letter written there again, so that each further letter
      // shifts the row (the first letter written at the end does not).
      const std::string& row = screen.Row(effect_.row);
      return command::MoveTo(effect_.row, 1) + command::RightEnd() +
             command::HorizontalScrollMode() +
             ToDisplay(screen.profile().table, std::string_view(row).substr(row.size() - 1));
    }
    case Effect::Kind::kLetters:
      return command::MoveTo(effect_.row, effect_.column);
  }
  return {};
}

}  // namespace displaylib
