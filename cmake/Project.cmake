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
elseif(DW_SANITIZE)
  target_compile_options(dw_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
  target_link_options(dw_options INTERFACE -fsanitize=address,undefined)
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

# dw_test_suite(name) builds every *_test.cpp of the calling folder into one GoogleTest binary.
function(dw_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE dw_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
