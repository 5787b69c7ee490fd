// The fewest bytes that bring a display from what it shows to what it
// should show, with the moves its family has (family.h): only the characters
// that changed, each gap between them crossed by the cheapest of rewriting
// what it already shows, an absolute move, the row's start or home followed
// by a rewrite, a few steps left, or a clear and a fresh start. A family of
// line commands only rewrites the rows that changed, or all of them in one
// command where that is shorter.
#pragma once

#include <string>
#include <vector>

#include "family.h"

namespace displaylib {

// What a display is known to show: its rows as display bytes (none while
// not known, as after it was lost), and where its cursor is.
struct Shown {
  std::vector<std::string> rows;
  Place cursor;
};

// What a display shows after Initialize: blank, the cursor where a clear
// leaves it.
Shown Blank(const CommandSet& commands);

// Bytes that make a display showing shown show target (display bytes, one
// whole row each), ending with the cursor at cursor unless cursor is not
// known (a hidden cursor may be left anywhere). shown becomes what the
// display then shows.
std::string Render(const CommandSet& commands, Shown& shown, const std::vector<std::string>& target,
                   Place cursor);

// Where the cursor is after a character written at place: the next column,
// or past the end of a row the start of the next row (of row 1 after the
// last) where the family wraps, and not known where it does not say.
Place AfterWrite(const CommandSet& commands, Place place);

}  // namespace displaylib
