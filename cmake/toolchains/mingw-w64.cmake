# Shared by the mingw-w64 toolchain files: set HALVO_MINGW_TRIPLET, then include this.
# The -posix compilers are the ones with std::thread and std::mutex (the win32 thread model
# has neither); the unsuffixed names are the win32 ones.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${HALVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HALVO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the cross-built programs under Wine when it is installed.
find_program(HALVO_WINE wine)
if(HALVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HALVO_WINE})
endif()
