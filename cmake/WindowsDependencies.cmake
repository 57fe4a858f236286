# The Windows build's libraries. Header-only ones come from Debian's packages (nlohmann-json;
# fmt in its header-only form); date's tz.cpp, the zone database and the SQLite
# amalgamation are built from what scripts/install-windows-deps.sh fetched; GoogleTest from
# the source Debian ships. The target names are those of the Linux build, so nothing
# else in the tree tells the two apart.
set(DW_WINDOWS_DEPS "${PROJECT_SOURCE_DIR}/build/windows-deps" CACHE PATH
    "Folder filled by scripts/install-windows-deps.sh")
if(NOT EXISTS "${DW_WINDOWS_DEPS}/complete")
  message(FATAL_ERROR "${DW_WINDOWS_DEPS} is not complete: run scripts/install-windows-deps.sh")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${DW_WINDOWS_DEPS}/complete")
enable_language(C)
find_package(Threads REQUIRED)
set(DW_BUILD_BENCH OFF)

# Every program in one folder, with the zone database beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
file(COPY "${DW_WINDOWS_DEPS}/tzdata" DESTINATION "${CMAKE_BINARY_DIR}/bin")
# tz.cpp on Windows reads a Windows-to-IANA name table at load time; the program never
# asks it for the zone by a Windows name (the zone comes from the calendar), so the table
# is empty.
file(WRITE "${CMAKE_BINARY_DIR}/bin/tzdata/windowsZones.xml"
     "<mapTimezones otherVersion=\"none\" typeVersion=\"none\">\n</mapTimezones>\n")

# Debian's header-only libraries through a folder of links, so that no Linux system
# header is on the include path.
set(header_links "${CMAKE_BINARY_DIR}/debian-headers")
file(MAKE_DIRECTORY "${header_links}")
foreach(dir nlohmann fmt)
  if(NOT EXISTS "${header_links}/${dir}")
    file(CREATE_LINK "/usr/include/${dir}" "${header_links}/${dir}" SYMBOLIC)
  endif()
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${header_links}")

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${header_links}")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

add_library(dw_date_tz STATIC "${PROJECT_SOURCE_DIR}/cmake/windows/date_tz.cpp")
target_include_directories(dw_date_tz SYSTEM PUBLIC "${DW_WINDOWS_DEPS}/date/include"
                           PRIVATE "${DW_WINDOWS_DEPS}/date/src")
target_compile_definitions(dw_date_tz PUBLIC USE_OS_TZDB=0 HAS_REMOTE_API=0 AUTO_DOWNLOAD=0
                           PRIVATE INSTALL=.)
target_compile_options(dw_date_tz PRIVATE -w)
target_link_libraries(dw_date_tz PRIVATE ole32 shell32)
add_library(date::date-tz ALIAS dw_date_tz)

add_library(dw_sqlite STATIC "${DW_WINDOWS_DEPS}/sqlite/sqlite3.c")
target_include_directories(dw_sqlite SYSTEM PUBLIC "${DW_WINDOWS_DEPS}/sqlite")
target_compile_definitions(dw_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION=1
                           SQLITE_DQS=0 SQLITE_DEFAULT_FOREIGN_KEYS=0)
target_compile_options(dw_sqlite PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS dw_sqlite)

if(DW_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
endif()
