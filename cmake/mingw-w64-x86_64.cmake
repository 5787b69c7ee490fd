# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers:
#   cmake --preset win64      (see CMakePresets.json)
# The built tests run under wine (see cmake/wine-run.sh).
set(XEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
