# What the two mingw-w64 toolchain files share; they set XEL_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)

# The -posix compilers: their C++ runtime has std::thread and std::mutex (on
# winpthreads); the -win32 ones lack them.
set(CMAKE_C_COMPILER ${XEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${XEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${XEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libgcc, libstdc++ and winpthreads, which the
# -posix runtime needs) is linked in, so the DLLs and programs run with
# nothing else installed. -static-libstdc++ alone would leave winpthreads
# dynamic (the compiler links it after switching back to -Bdynamic); -static
# makes every library the compiler adds static. The Windows system libraries
# are import libraries either way.
set(XEL_MINGW_STATIC_RUNTIME "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${XEL_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${XEL_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${XEL_MINGW_STATIC_RUNTIME}")
