# Runs one benchmark program where it cannot time anything and checks how it ends (run by ctest):
#   MODE help:         "--help" prints the benchmark library's help once and ends with code 0.
#   MODE failed_start: started in WORK_DIR, whose src/shaders and src/assets are empty, the engine
#                      cannot open its shaders; the program ends with a non-zero code and says so.
# Neither may print a table of times.
#   cmake -DPROGRAM=path -DMODE=help|failed_start -DWORK_DIR=folder -P CheckProgramEnd.cmake

if(MODE STREQUAL "help")
  execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
elseif(MODE STREQUAL "failed_start")
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR}/src/shaders ${WORK_DIR}/src/assets)
  execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
else()
  message(FATAL_ERROR "unknown MODE \"${MODE}\"")
endif()

set(shown "exit code: ${code}\n--- standard output:\n${out}\n--- standard error:\n${err}")
# The library prints its table under a header naming the Iterations column.
if(out MATCHES "Iterations")
  message(FATAL_ERROR "times were printed\n${shown}")
endif()
if(MODE STREQUAL "help")
  string(REGEX MATCHALL "--benchmark_filter" help_texts "${out}${err}")
  list(LENGTH help_texts help_count)
  if(NOT code STREQUAL "0" OR NOT help_count EQUAL 1)
    message(FATAL_ERROR "expected the help once and code 0, found it ${help_count} times\n${shown}")
  endif()
else()
  # A signal gives a text here, not a number.
  if(NOT code MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "expected a non-zero exit code\n${shown}")
  endif()
  if(NOT err MATCHES "the engine did not start")
    message(FATAL_ERROR "expected the reason on standard error\n${shown}")
  endif()
endif()
