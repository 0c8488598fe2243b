# Run by ctest through the file add_test_groups writes: lists the program's tests and writes the
# ctest tests that run them, one process per suite part (see TestGroups.cmake).

execute_process(
  COMMAND ${TEST_GROUPS_LAUNCHER} "${TEST_GROUPS_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_GROUPS_WORKING_DIRECTORY}"
  TIMEOUT 60
  RESULT_VARIABLE list_result
  OUTPUT_VARIABLE list_output
  ERROR_VARIABLE list_error)
if(NOT list_result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_GROUPS_PROGRAM} failed (${list_result}):\n${list_output}${list_error}")
endif()

# Parameter comments ("  # GetParam() = ...") may hold any character; names hold none that matter here.
string(REGEX REPLACE " *#[^\n]*" "" list_output "${list_output}")
string(REPLACE "\n" ";" lines "${list_output}")

set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set("tests_of_${suite}" "")
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND "tests_of_${suite}" "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "")
macro(add_group name filter)
  string(APPEND script
    "add_test([==[${TEST_GROUPS_PREFIX}${name}]==]")
  foreach(word IN LISTS TEST_GROUPS_LAUNCHER)
    string(APPEND script " [==[${word}]==]")
  endforeach()
  string(APPEND script " [==[${TEST_GROUPS_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${TEST_GROUPS_PREFIX}${name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${TEST_GROUPS_WORKING_DIRECTORY}]==] TIMEOUT ${TEST_GROUPS_TIMEOUT})\n")
endmacro()

foreach(suite IN LISTS suites)
  set(tests "${tests_of_${suite}}")
  list(FILTER tests EXCLUDE REGEX "^DISABLED_")
  list(LENGTH tests count)
  if(count EQUAL 0 OR suite MATCHES "^DISABLED_")
    continue()
  endif()
  list(FIND TEST_GROUPS_SEPARATE_SUITES "${suite}" separate)
  if(separate GREATER -1)
    foreach(test IN LISTS tests)
      add_group("${suite}.${test}" "${suite}.${test}")
    endforeach()
    continue()
  endif()
  # Parts of nearly equal size, none larger than the group size.
  math(EXPR parts "(${count} + ${TEST_GROUPS_SIZE} - 1) / ${TEST_GROUPS_SIZE}")
  if(parts EQUAL 1)
    add_group("${suite}" "${suite}.*")
    continue()
  endif()
  set(first 0)
  foreach(part RANGE 1 ${parts})
    math(EXPR end "${count} * ${part} / ${parts}")
    math(EXPR length "${end} - ${first}")
    list(SUBLIST tests ${first} ${length} part_tests)
    list(TRANSFORM part_tests PREPEND "${suite}.")
    list(JOIN part_tests ":" filter)
    add_group("${suite} ${part}/${parts}" "${filter}")
    set(first ${end})
  endforeach()
endforeach()

file(WRITE "${TEST_GROUPS_OUTPUT}" "${script}")
