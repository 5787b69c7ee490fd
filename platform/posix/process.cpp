#include "platform/process.h"

namespace platform {

bool ProcessIsEnding() { return false; }

}  // namespace platform
