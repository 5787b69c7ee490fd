// Stand-in for the host's core package Pkg_Xel00001: the settings the host
// shares with its plug-in packages.
#pragma once

#include "Pkg_Xel01500/api.h"

#if defined(XEL00001_BUILDING)
#define XEL00001_API XEL_EXPORT
#else
#define XEL00001_API XEL_IMPORT
#endif

namespace Xel00001 {

// The reporting switch for display messages: while true (the default), the
// display driver shows the operator a message when a display call fails; the
// host sets it to false to silence them.
XEL00001_API extern bool MostraMensagensDisplay;

}  // namespace Xel00001
