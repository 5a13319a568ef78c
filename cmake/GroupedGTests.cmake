# Writes the CTest entries of a GoogleTest program whose cases run in groups:
# one process per group instead of one per case, where a process's start and
# its leak check at exit cost more than a small case does, or where the cases
# of a group share what they make. Run after each build of the program:
#   cmake -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D GROUP_REGEX=... -D GROUP_REPLACE=...
#         -D TEST_TIMEOUT=<s per case> [-D TEST_FIXTURES=<name>] -P GroupedGTests.cmake
# A case's name, with GROUP_REGEX replaced by GROUP_REPLACE, is its group's
# gtest filter ("Suite.Case/kind3_*"); a case the regex does not match is an
# entry of its own. Every case still runs and reports itself in the output.
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 300)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(keys "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  [^ ]")
    if(suite STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "#.*" "" case "${line}")
    string(STRIP "${case}" case)
    set(name "${suite}.${case}")
    string(REGEX REPLACE "${GROUP_REGEX}" "${GROUP_REPLACE}" key "${name}")
    string(MD5 id "${key}")
    if(NOT DEFINED count_${id})
      set(count_${id} 0)
      list(APPEND keys "${key}")
    endif()
    math(EXPR count_${id} "${count_${id}} + 1")
  elseif(line MATCHES "^[A-Za-z_][^ ]*\\.( *#.*)?$")
    string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
  endif()
endforeach()

set(script "")
foreach(key IN LISTS keys)
  string(MD5 id "${key}")
  # Each case may take its own limit, up to half an hour for the group: a
  # case that hangs still ends its group.
  math(EXPR timeout "${TEST_TIMEOUT} * ${count_${id}}")
  if(timeout GREATER 1800 AND TEST_TIMEOUT LESS 1800)
    set(timeout 1800)
  endif()
  string(APPEND script "add_test([==[${key}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${key}]==])\n")
  # A fresh tree has no record of how long each test took: the larger
  # groups start first, so that none of them is left to run alone at the end.
  # A group that skipped a case and failed none exits with the skip code
  # (tests/support/skip_report.h), so ctest shows it as not run; a failure in
  # the group still fails it.
  set(properties "ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;REELWARDEN_SKIP_EXIT_CODE=77]==] SKIP_RETURN_CODE 77 TIMEOUT ${timeout} COST ${count_${id}}")
  if(TEST_FIXTURES)
    string(APPEND properties " FIXTURES_REQUIRED ${TEST_FIXTURES}")
  endif()
  string(APPEND script "set_tests_properties([==[${key}]==] PROPERTIES ${properties})\n")
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
