# Flags and helpers shared by every project target.
add_library(dw_options INTERFACE)
target_compile_options(dw_options INTERFACE -Wall -Wextra)
# The program's copies of inline library code (std::shared_ptr's) stay its own: exported,
# they would stand in for the copies inside WebKit's libraries, whose objects the
# sanitizer's type checks then take for foreign ones.
target_compile_options(dw_options INTERFACE -fvisibility-inlines-hidden)
target_include_directories(dw_options INTERFACE ${PROJECT_SOURCE_DIR})
if(WIN32)
  # Windows 10 names; calls newer than that are looked up at run time.
  target_compile_definitions(dw_options INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000
                                                  NOMINMAX WIN32_LEAN_AND_MEAN)
  # A batch of test files holds more than the 32,767 sections a plain COFF object may have.
  target_compile_options(dw_options INTERFACE -Wa,-mbig-obj)
elseif(DW_SANITIZE)
  target_compile_options(dw_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(dw_options INTERFACE -fsanitize=address,undefined)
  # Position-dependent programs: the sanitizers' data for each check is full of addresses,
  # which in a PIE the loader relocates at every start (over a million in the program,
  # a tenth of a second or more of each of the suites' hundreds of test processes).
  target_link_options(dw_options INTERFACE -no-pie)
  # Line tables and function names only: the sanitizers' reports still name file and line,
  # and a sanitized build of every suite compiles and links in much less time. -g gives gdb
  # the locals back.
  set(DW_SANITIZE_DEBUG_INFO "-g1" CACHE STRING "Debug information level of a sanitized build")
  target_compile_options(dw_options INTERFACE ${DW_SANITIZE_DEBUG_INFO})
endif()

if(DW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets build with clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage hooks in every library, so that the fuzzer sees the readers' branches.
  target_compile_options(dw_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

if(NOT WIN32)
  # Debug sections are written compressed and relative relocations packed (glibc 2.36 and
  # later read them): a sanitized debug build of every suite then takes about half the
  # disk, and the sanitizers' reports and gdb read such files as they are.
  target_compile_options(dw_options INTERFACE -gz)
  target_link_options(dw_options INTERFACE -gz)
  # The large test programs link faster with mold, or else lld, when installed
  # (scripts/install-deps.sh installs mold); DW_LINKER=bfd keeps GNU ld. Neither of
  # Debian's versions marks packed relocations as glibc asks (the program would not load),
  # so only GNU ld packs them.
  set(DW_LINKER "auto" CACHE STRING "Linker: auto (mold, lld, then GNU ld), mold, lld or bfd")
  set(linker ${DW_LINKER})
  if(linker STREQUAL "auto")
    set(linker bfd)
    include(CheckLinkerFlag)
    foreach(candidate mold lld)
      check_linker_flag(CXX -fuse-ld=${candidate} DW_HAVE_${candidate})
      if(DW_HAVE_${candidate})
        set(linker ${candidate})
        break()
      endif()
    endforeach()
  endif()
  if(linker STREQUAL "bfd")
    target_link_options(dw_options INTERFACE -Wl,-z,pack-relative-relocs)
  else()
    target_link_options(dw_options INTERFACE -fuse-ld=${linker})
  endif()
  message(STATUS "Linker: ${linker}")
  # Threaded code compiles with -pthread, as GTK's flags ask too: one set of flags for every
  # target keeps the tests' precompiled header (below) valid for every suite.
  target_compile_options(dw_options INTERFACE -pthread)
endif()

# Every target compiles its sources in batches of eight files (CMake's unity build): a header
# and the inline code it brings are compiled once per batch, not once per file, which halves
# the build. So names at file scope of a .cpp (in its anonymous namespace or static) must be
# unique within its folder; a clash shows as a redefinition error in the batch holding both.
# A file whose headers define macros that would reach the next files (Xlib's) is compiled
# alone: set SKIP_UNITY_BUILD_INCLUSION on it.
set(CMAKE_UNITY_BUILD ${DW_UNITY_BUILD})
if(DW_UNITY_BUILD)
  # GCC takes each batched file for a header and warns about fixtures in its anonymous namespace.
  target_compile_options(dw_options INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

# dw_library(name) builds every .cpp of the calling folder into one static library.
function(dw_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC dw_options ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE dw_options ${ARG_DEPS})
  endif()
endfunction()

# Each test's own time limit in seconds, far under the whole run's: a test that hangs fails
# with its name and the run goes on. A suite whose tests need longer names its own TIMEOUT.
set(DW_TEST_TIMEOUT 300 CACHE STRING "Time limit of each test, in seconds, unless its suite sets one")

# dw_test_suite(name [TIMEOUT seconds] [PER_TEST] [DEPS ...]) builds every *_test.cpp of the
# calling folder, and its support/*.cpp, into one GoogleTest binary; each of its tests has
# the time limit TIMEOUT (default DW_TEST_TIMEOUT). Its tests run as one CTest test per
# GoogleTest suite, "Suite.*", each suite in one process (a test process's start is a good
# part of most tests' time); PER_TEST runs each test in a process of its own, for tests that
# need one. A support folder with a CMakeLists.txt of its own is a library
# (dw_test_support) that other targets link too: the suite names it in DEPS.
function(dw_test_suite name)
  cmake_parse_arguments(ARG "PER_TEST" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${DW_TEST_TIMEOUT})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/support/CMakeLists.txt)
    file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
    list(APPEND sources ${support})
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE dw_options ${ARG_DEPS} GTest::gtest GTest::gmock dw_test_main)
  # Through ccache, which does not cache compilations that read a precompiled header, the
  # suites read the headers themselves.
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    dw_test_headers()
    target_precompile_headers(${name} REUSE_FROM dw_test_headers)
  endif()
  if(ARG_PER_TEST)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    dw_discover_test_suites(${name} LIMIT ${ARG_TIMEOUT})
  endif()
endfunction()

# dw_discover_test_suites(target LIMIT seconds): once the test program is
# built, one CTest test per GoogleTest suite of it (cmake/TestSuites.cmake); each test of
# the suite stops the program when it runs past LIMIT (tests/main/test_time_limit.hpp).
function(dw_discover_test_suites target)
  cmake_parse_arguments(ARG "" "LIMIT" "" ${ARGN})
  set(listed "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} "-DTEST_PROGRAM=$<TARGET_FILE:${target}>"
            "-DTEST_EXECUTOR=${CMAKE_CROSSCOMPILING_EMULATOR}" "-DTEST_LIMIT=${ARG_LIMIT}" "-DTEST_FILE=${listed}"
            -P ${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake
    BYPRODUCTS ${listed}
    VERBATIM)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(WRITE ${include}
       "if(EXISTS [==[${listed}]==])\n  include([==[${listed}]==])\n"
       "else()\n  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# dw_test_support(name [DEPS ...]) builds every .cpp of the calling folder, a suite's
# support shared with other suites or the benchmarks, into one static library.
function(dw_test_support name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC dw_options ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    dw_test_headers()
    target_precompile_headers(${name} REUSE_FROM dw_test_headers)
  endif()
endfunction()

# The heavy headers of the tests, precompiled once for every suite. The suites compile with
# dw_core's flags and definitions plus GoogleTest's; one whose own ones change what these
# headers mean gets a -Winvalid-pch warning and reads the headers as usual.
function(dw_test_headers)
  if(TARGET dw_test_headers)
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/dw_test_headers.cpp CONTENT "")
  add_library(dw_test_headers OBJECT ${CMAKE_BINARY_DIR}/dw_test_headers.cpp)
  target_link_libraries(dw_test_headers PRIVATE dw_core GTest::gtest GTest::gmock)
  target_precompile_headers(dw_test_headers PRIVATE
    <algorithm> <chrono> <filesystem> <functional> <memory> <mutex> <optional> <string>
    <string_view> <thread> <vector> <date/tz.h> <fmt/format.h> <nlohmann/json.hpp>
    <gmock/gmock.h> <gtest/gtest.h>)
endfunction()
