/*
 * Pairs an errno number with its system_category code and that code's message text.
 */
#include "platform/error.h"

#include <cerrno>

namespace platform {

const std::error_category& SystemCategory() { return std::system_category(); }

SystemError SystemErrorOf(int number) {
  const std::error_code code(number, SystemCategory());
  return {code, code.message()};
}

// Reads errno as it stands now, so call it before another failing call can change it.
SystemError LastSystemError() { return SystemErrorOf(errno); }

}  // namespace platform
