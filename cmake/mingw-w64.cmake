# Cross build for 64-bit Windows with Debian's MinGW-w64 (the -posix compilers, whose C++
# library has std::thread), linked statically so that no MinGW runtime DLL ships with the
# programs. Programs and tests run under Wine (scripts/wine-run.sh) in a Wine prefix
# inside the build folder.
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")

# Line tables and function names only, for everything the Windows build compiles (GoogleTest,
# SQLite and date's tz.cpp too): GNU ld links the static programs with full debug
# information several times slower.
# (A cache entry: CMake appends its own -g to a *_INIT value.)
set(CMAKE_C_FLAGS_DEBUG "-g1" CACHE STRING "Flags used by the C compiler during Debug builds")
set(CMAKE_CXX_FLAGS_DEBUG "-g1" CACHE STRING "Flags used by the C++ compiler during Debug builds")
