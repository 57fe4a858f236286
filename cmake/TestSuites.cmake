# Run after a test program is built (cmake -P): lists its tests and writes a CTest file with
# one CTest test per GoogleTest suite, "Suite.*", which runs that suite's tests in one
# process. Each test keeps a limit of its own (DW_TEST_LIMIT_S, read by the programs'
# main); the suite's is that limit times its number of tests.
#   -DTEST_PROGRAM=path -DTEST_EXECUTOR="emulator;args" -DTEST_LIMIT=seconds -DTEST_FILE=output
execute_process(COMMAND ${TEST_EXECUTOR} "${TEST_PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

# Only the names matter: a Windows program's carriage returns go, and brackets and
# semicolons of a parameter's printed value must not join or split the lines of a list.
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    else()
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  math(EXPR timeout "${count_${suite}} * ${TEST_LIMIT}")
  set(command "")
  foreach(word IN LISTS TEST_EXECUTOR ITEMS "${TEST_PROGRAM}" "--gtest_filter=${suite}.*")
    string(APPEND command " [==[${word}]==]")
  endforeach()
  string(APPEND script "add_test([==[${suite}.*]==]${command})\n")
  string(APPEND script "set_tests_properties([==[${suite}.*]==] PROPERTIES TIMEOUT ${timeout}"
                       " ENVIRONMENT [==[DW_TEST_LIMIT_S=${TEST_LIMIT}]==])\n")
endforeach()
file(WRITE "${TEST_FILE}" "${script}")
