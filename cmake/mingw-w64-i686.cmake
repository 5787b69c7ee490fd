# Cross-compiling for 32-bit Windows with Debian's mingw-w64 compilers: the
# build whose Pkg_Xel01500.dll can load the display vendor's 32-bit library.
#   cmake --preset win32      (see CMakePresets.json)
# The built tests run under 32-bit wine in user-mode emulation (see
# cmake/wine32-run.sh; scripts/wine32-sysroot.sh prepares it).
set(XEL_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine32-run.sh)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
