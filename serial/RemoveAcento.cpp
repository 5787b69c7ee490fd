// Accent folding for the direct serial path.
#include "RemoveAcento.h"

#include <array>

namespace Xel01500 {

namespace {

// One closed range of Windows-1252 byte values and the ASCII letter they fold to.
struct FoldedRange {
  unsigned char first;
  unsigned char last;
  char letter;
};

// The whole mapping. Letters next to these ranges (Å, Æ, Ð, Ñ, Ø, Ý and their
// lower-case forms, among others) are deliberately left alone.
constexpr FoldedRange kFoldedRanges[] = {
    {192, 196, 'A'}, {199, 199, 'C'}, {200, 203, 'E'}, {204, 207, 'I'},
    {210, 214, 'O'}, {217, 220, 'U'}, {224, 228, 'a'}, {231, 231, 'c'},
    {232, 235, 'e'}, {236, 239, 'i'}, {242, 246, 'o'}, {249, 252, 'u'},
};

// Built at compile time, so folding a byte is one lookup and never allocates.
constexpr std::array<unsigned char, 256> MakeFoldingTable() {
  std::array<unsigned char, 256> table{};
  for (int value = 0; value < 256; ++value) table[value] = static_cast<unsigned char>(value);
  for (const FoldedRange& range : kFoldedRanges) {
    for (int value = range.first; value <= range.last; ++value) {
      table[value] = static_cast<unsigned char>(range.letter);
    }
  }
  return table;
}

constexpr std::array<unsigned char, 256> kFoldingTable = MakeFoldingTable();

}  // namespace

unsigned char RemoveAcento(unsigned char byte) { return kFoldingTable[byte]; }

}  // namespace Xel01500
