/*
 * Gives the command-set base its empty line-command defaults, and picks the maker of a family's
 * command set for a display size.
 */
#include "family.h"

namespace displaylib {

std::string CommandSet::WriteLine(int /*row*/, std::string_view /*line*/) const { return {}; }
std::string CommandSet::WriteAll(const std::string* /*rows*/) const { return {}; }

std::unique_ptr<CommandSet> MakeCommandSet(Family family, Size size) {
  switch (family) {
    // Breaks to the return below, which also serves any family value outside the listed cases.
    case Family::kEpson:
      break;
    case Family::kCd5220:
      return MakeCd5220Commands(size);
    case Family::kLogicControls:
      return MakeLogicControlsCommands(size);
    case Family::kBa63:
      return MakeBa63Commands(size);
    case Family::kAedex:
      return MakeAedexCommands(size);
  }
  return MakeEpsonCommands(size);
}

}  // namespace displaylib
