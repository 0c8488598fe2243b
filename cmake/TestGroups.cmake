# Registers a GoogleTest program's tests with ctest so that the tests of one suite share a process:
# each test process opens a GL context on llvmpipe and builds the engine, which costs more than most
# tests themselves. A suite becomes one ctest test (named after the suite, with " 2/3" and the like
# when it is split into parts of at most GROUP_SIZE tests so that parallel runs stay balanced), and
# gtest's output names every case that failed. Suites listed in SEPARATE_SUITES keep one process per
# test, named "Suite.Test" as gtest names it: their tests rely on an engine nobody used before them.
# The tests are listed from the program each time ctest runs after it was rebuilt.
#
#   add_test_groups(target LAUNCHER env A=1 ... WORKING_DIRECTORY dir [PREFIX p.] [GROUP_SIZE n]
#                   [TIMEOUT seconds] [SEPARATE_SUITES Suite ...])

set(TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestGroupsAdd.cmake)

function(add_test_groups target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;GROUP_SIZE;TIMEOUT;WORKING_DIRECTORY" "LAUNCHER;SEPARATE_SUITES")
  if(NOT arg_GROUP_SIZE)
    set(arg_GROUP_SIZE 8)
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups_include.cmake")
  set(program "$<TARGET_FILE:${target}>")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[${program}]==])
  if(NOT EXISTS [==[${tests_file}]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${program}]==] OR
     NOT [==[${tests_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(TEST_GROUPS_PROGRAM [==[${program}]==])
    set(TEST_GROUPS_LAUNCHER [==[${arg_LAUNCHER}]==])
    set(TEST_GROUPS_WORKING_DIRECTORY [==[${arg_WORKING_DIRECTORY}]==])
    set(TEST_GROUPS_PREFIX [==[${arg_PREFIX}]==])
    set(TEST_GROUPS_SIZE [==[${arg_GROUP_SIZE}]==])
    set(TEST_GROUPS_TIMEOUT [==[${arg_TIMEOUT}]==])
    set(TEST_GROUPS_SEPARATE_SUITES [==[${arg_SEPARATE_SUITES}]==])
    set(TEST_GROUPS_OUTPUT [==[${tests_file}]==])
    include([==[${TEST_GROUPS_SCRIPT}]==])
  endif()
  include([==[${tests_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
