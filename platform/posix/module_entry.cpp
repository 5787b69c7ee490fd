/*
 * Runs ModuleAttached when this object is loaded and ModuleDetached when it is unloaded, through
 * constructor and destructor attributes.
 */
#include "platform/module_entry.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { platform::ModuleAttached(); }

__attribute__((destructor)) void OnLibraryUnload() { platform::ModuleDetached(); }

}  // namespace
