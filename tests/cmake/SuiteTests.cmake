# Run after a test binary is linked (cmake -D PARAMS=<file> -P SuiteTests.cmake):
# lists the binary's tests and writes one ctest test per test suite, which
# runs every test of the suite in one process. PARAMS sets:
#   EXECUTOR    the command in front of the binary (env and the test environment)
#   EXECUTABLE  the binary
#   PREFIX      put before each suite's name (suites of two binaries may share a name)
#   EXCLUDE     a gtest filter of tests left to other ctest tests (may be empty)
#   PROPERTIES  the ctest properties of each suite's test
#   DISCOVERY_TIMEOUT, CTEST_FILE
cmake_minimum_required(VERSION 3.20)
include(${PARAMS})

set(list_filter)
if(EXCLUDE)
  set(list_filter "--gtest_filter=-${EXCLUDE}")
endif()
execute_process(COMMAND ${EXECUTOR} ${EXECUTABLE} --gtest_list_tests ${list_filter}
                TIMEOUT ${DISCOVERY_TIMEOUT}
                OUTPUT_VARIABLE output
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${result}):\n${output}")
endif()

# gtest's listing: a suite's line ("Suite." or "Prefix/Suite/0.  # TypeParam = ...")
# followed by its tests, each indented by two spaces. A suite counts when it
# has a test that runs (disabled ones are left to the tests that start them).
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(script "")
foreach(suite IN LISTS suites)
  set(filter "${suite}.*")
  if(EXCLUDE)
    string(APPEND filter "-${EXCLUDE}")
  endif()
  set(command "")
  foreach(arg IN LISTS EXECUTOR ITEMS ${EXECUTABLE} "--gtest_filter=${filter}")
    if(NOT arg STREQUAL "")
      string(APPEND command " [==[${arg}]==]")
    endif()
  endforeach()
  string(APPEND script "add_test([==[${PREFIX}${suite}]==]${command})\n")
  set(props "")
  foreach(p IN LISTS PROPERTIES)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  string(APPEND script "set_tests_properties([==[${PREFIX}${suite}]==] PROPERTIES${props})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
