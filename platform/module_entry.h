// The library's load and unload entry routine calls these; the module frame
// implements them. On POSIX the routine is a constructor/destructor pair, on
// Windows DllMain.
#pragma once

namespace platform {

void ModuleAttached();
void ModuleDetached();

}  // namespace platform
