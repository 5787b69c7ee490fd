# Cross-compiling for 32-bit Windows with Debian's mingw-w64 compilers: the
# build whose Pkg_Xel01500.dll can load the display vendor's 32-bit library.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
#         -DXEL_NATIVE_MAKE_SHOWAVI=/path/to/native/make_showavi -DXEL_BUILD_TESTS=OFF
# Its programs need a 32-bit wine to run here, so its tests are not run.
set(XEL_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR X86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
