// How screens become the module's calls: conversion to Windows-1252, cutting,
// centering, blinking, and what the display then shows.
#include "tools/bridge/module_calls.h"

#include <gtest/gtest.h>

namespace {

using xelbridge::CallsFor;
using xelbridge::ModuleCall;
using xelbridge::RowsShown;
using xelbridge::Screen;

TEST(BridgeModuleCalls, RowsAreClearedThenWrittenInWindows1252AndCut) {
  Screen screen;
  screen.rows = {{"P\u00e3o de a\u00e7\u00facar", false},
                 {"Total geral da compra: R$ 12,50", false},
                 {"dropped", false}};
  const std::vector<ModuleCall> calls = CallsFor(screen, 2, 20);
  const std::vector<ModuleCall> expected = {
      {true, "", 0, false, 0},
      {false,
       "P\xE3o de a\xE7\xFA"
       "car",
       1, false, 0},
      {false, "Total geral da compr", 2, false, 0},
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(
      RowsShown(screen, 2, 20),
      (std::vector<std::string>{"P\u00e3o de a\u00e7\u00facar       ", "Total geral da compr"}));
}

TEST(BridgeModuleCalls, ControlCharactersCannotReachTheDisplayAsCommands) {
  Screen screen;
  screen.rows = {
      {"a\x1B@b\x0C"
       "c\x7F",
       false}};
  EXPECT_EQ(CallsFor(screen, 2, 20)[1].text, "a @b c ");
}

TEST(BridgeModuleCalls, CenteredRowsGoToTheModuleAndBlankRowsAreSkipped) {
  Screen screen;
  screen.rows = {{"   ", false}, {"meio", true}};
  const std::vector<ModuleCall> expected = {{true, "", 0, false, 0}, {false, "meio", 2, true, 0}};
  EXPECT_EQ(CallsFor(screen, 2, 20), expected);
  EXPECT_EQ(RowsShown(screen, 2, 20)[1], "        meio        ");
}

TEST(BridgeModuleCalls, ABlinkingScreenIsOneBlinkingTextFillingTheRows) {
  Screen screen;
  screen.rows = {{"Obrigado!", true}, {"Volte sempre", false}};
  screen.blink = 5000;
  const std::vector<ModuleCall> expected = {
      {false, "     Obrigado!      Volte sempre", 1, false, xelbridge::kMostBlinks}};
  EXPECT_EQ(CallsFor(screen, 2, 20), expected);
}

// Text typed or pasted in decomposed form (a letter, then its combining
// accent, as macOS and some keyboards send it) reaches the display as the
// composed letter its code page has, and counts as one column.
TEST(BridgeModuleCalls, CombiningAccentsAreComposedBeforeTheCodePage) {
  const struct {
    const char* utf8;
    const char* windows1252;
  } cases[] = {
      {"Cafe\u0301", "Caf\xE9"},
      {"Promoc\u0327a\u0303o", "Promo\xE7\xE3o"},
      {"Pa\u0303o", "P\xE3o"},
      {"P\u00e3o", "P\xE3o"},                     // already composed
      {"e\u0301e\u0301e\u0301", "\xE9\xE9\xE9"},  // three columns, not six
      {"\xFF\xFEok", "??ok"},                     // not UTF-8: left to the code page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(xelbridge::DisplayText(c.utf8, 20), c.windows1252);
  }
  Screen screen;
  screen.rows = {{"Cafe\u0301", false}};
  EXPECT_EQ(RowsShown(screen, 1, 20)[0], "Caf\u00e9                ");
}

TEST(BridgeModuleCalls, AScreenWithoutRowsClears) {
  const std::vector<ModuleCall> expected = {{true, "", 0, false, 0}};
  EXPECT_EQ(CallsFor(Screen{}, 2, 20), expected);
  EXPECT_EQ(RowsShown(Screen{}, 2, 20), (std::vector<std::string>(2, std::string(20, ' '))));
}

}  // namespace
