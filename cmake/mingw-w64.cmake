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
# SQLite and date's tz.cpp too): the programs link faster and take less disk.
# (A cache entry: CMake appends its own -g to a *_INIT value.)
set(CMAKE_C_FLAGS_DEBUG "-g1" CACHE STRING "Flags used by the C compiler during Debug builds")
set(CMAKE_CXX_FLAGS_DEBUG "-g1" CACHE STRING "Flags used by the C++ compiler during Debug builds")

# GNU ld takes a minute or more for each static test program (it walks the many sections of
# templated code again and again); LLD, Debian's package lld, links one in about a second.
# MinGW's driver always runs the GNU ld it was built with, even for -fuse-ld=lld, so a specs
# file names LLD as the linker program; GCC's LTO plugin options, which LLD's MinGW form
# does not take, are left out. DW_MINGW_LINKER=bfd keeps GNU ld.
set(DW_MINGW_LINKER "auto" CACHE STRING "Linker of the Windows build: auto (LLD when installed), lld or bfd")
if(NOT DW_MINGW_LINKER STREQUAL "bfd")
  find_program(DW_MINGW_LLD NAMES ld.lld)
  if(DW_MINGW_LLD)
    set(lld_specs "${CMAKE_BINARY_DIR}/mingw-lld.specs")
    file(WRITE "${lld_specs}" "*linker:\n${DW_MINGW_LLD}\n\n")
    foreach(kind EXE SHARED MODULE)
      string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -specs=${lld_specs} -fno-use-linker-plugin")
    endforeach()
  elseif(DW_MINGW_LINKER STREQUAL "lld")
    message(FATAL_ERROR "DW_MINGW_LINKER=lld, but ld.lld is not installed")
  endif()
endif()

# GNU ar and ranlib take twenty seconds or more for each of the larger libraries (building
# the symbol index of COFF objects that hold thousands of sections); LLVM's archiver writes
# the same archive in under a second. DW_MINGW_ARCHIVER=gnu keeps GNU's.
set(DW_MINGW_ARCHIVER "auto" CACHE STRING "Archiver of the Windows build: auto (LLVM's when installed), llvm or gnu")
if(NOT DW_MINGW_ARCHIVER STREQUAL "gnu")
  find_program(DW_MINGW_LLVM_AR NAMES llvm-ar llvm-ar-14)
  find_program(DW_MINGW_LLVM_RANLIB NAMES llvm-ranlib llvm-ranlib-14)
  if(DW_MINGW_LLVM_AR AND DW_MINGW_LLVM_RANLIB)
    set(CMAKE_AR "${DW_MINGW_LLVM_AR}")
    set(CMAKE_RANLIB "${DW_MINGW_LLVM_RANLIB}")
  elseif(DW_MINGW_ARCHIVER STREQUAL "llvm")
    message(FATAL_ERROR "DW_MINGW_ARCHIVER=llvm, but llvm-ar and llvm-ranlib are not installed")
  endif()
endif()
