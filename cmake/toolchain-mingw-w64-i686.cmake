# Cross build of the 32-bit Windows console program with Debian's mingw-w64
# (g++-mingw-w64-i686). The -posix compilers use the POSIX thread model,
# which has std::thread; the win32 model of gcc 12 does not.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TALLIM_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLIM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLIM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLIM_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLIM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and anything else CTest starts run under wine.
find_program(TALLIM_WINE wine)
if(TALLIM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLIM_WINE})
endif()
