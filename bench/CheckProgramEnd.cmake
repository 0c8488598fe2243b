# Runs one benchmark program with the library's flags or where it cannot time anything, and checks
# how it ends (run by ctest):
#   MODE help:          "--help" prints the benchmark library's help once and ends with code 0.
#   MODE failed_start:  started in WORK_DIR, whose src/shaders and src/assets are empty, the engine
#                       cannot open its shaders; the program ends with a non-zero code and says so.
#   MODE list_tests:    "--benchmark_list_tests=true" in that empty WORK_DIR prints the benchmarks'
#                       names (one matching EXPECT among them, if given) and ends with code 0: no
#                       engine is made.
#   MODE no_match:      a filter that matches no name, in that empty WORK_DIR, is reported once by
#                       the library and ends the program with a non-zero code, before any engine.
#   MODE json:          "--benchmark_format=json" with FILTER prints the library's JSON on standard
#                       output, with CONTEXT (if given) among its context, and "--benchmark_out"
#                       writes the same runs as CSV (both checked by JSON_CHECK, a Python script);
#                       code 0.
#   MODE broken_shader: started in WORK_DIR, a copy of the shaders with BROKEN made unable to compile
#                       (the assets linked), the benchmarks FILTER chooses end with an error naming
#                       BROKEN and no time, and the program with a non-zero code.
# None of them may print a table of times where it cannot time, or colour codes into the pipe.
#   cmake -DPROGRAM=path -DMODE=... [-DWORK_DIR=folder] [-DSOURCE_ROOT=tree] [-DFILTER=regex]
#         [-DEXPECT=regex] [-DBROKEN=shader path] [-DPYTHON=python3 -DJSON_CHECK=script]
#         [-DCONTEXT=key]
#         -P CheckProgramEnd.cmake

macro(make_empty_data_folder)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR}/src/shaders ${WORK_DIR}/src/assets)
endmacro()

# A short run: the least time the library allows per benchmark, unless the benchmark sets its own.
set(short_run --benchmark_min_time=0.01)

if(MODE STREQUAL "help")
  execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
elseif(MODE STREQUAL "failed_start")
  make_empty_data_folder()
  execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
elseif(MODE STREQUAL "list_tests")
  make_empty_data_folder()
  execute_process(COMMAND ${PROGRAM} --benchmark_list_tests=true WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
elseif(MODE STREQUAL "no_match")
  make_empty_data_folder()
  execute_process(COMMAND ${PROGRAM} "--benchmark_filter=^no benchmark has this name$" WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
elseif(MODE STREQUAL "json")
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  execute_process(COMMAND ${PROGRAM} --benchmark_format=json --benchmark_filter=${FILTER} ${short_run}
                          --benchmark_out=${WORK_DIR}/out.csv --benchmark_out_format=csv
    WORKING_DIRECTORY ${SOURCE_ROOT} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
elseif(MODE STREQUAL "broken_shader")
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR}/src)
  file(COPY ${SOURCE_ROOT}/src/shaders DESTINATION ${WORK_DIR}/src)
  file(CREATE_LINK ${SOURCE_ROOT}/src/assets ${WORK_DIR}/src/assets SYMBOLIC)
  file(WRITE ${WORK_DIR}/src/shaders/${BROKEN} "void main() { not_declared_anywhere = 1.0; }\n")
  execute_process(COMMAND ${PROGRAM} --benchmark_filter=${FILTER} ${short_run} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
else()
  message(FATAL_ERROR "unknown MODE \"${MODE}\"")
endif()

set(shown "exit code: ${code}\n--- standard output:\n${out}\n--- standard error:\n${err}")
string(ASCII 27 escape)
string(FIND "${out}" "${escape}[" colour_at)
if(NOT colour_at EQUAL -1)
  message(FATAL_ERROR "colour codes were written into a pipe\n${shown}")
endif()
# The library prints its table under a header naming the Iterations column.
if(MODE MATCHES "^(help|failed_start|list_tests|no_match)$" AND out MATCHES "Iterations")
  message(FATAL_ERROR "times were printed\n${shown}")
endif()
# A signal gives a text here, not a number.
if(MODE MATCHES "^(failed_start|no_match|broken_shader)$" AND NOT code MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "expected a non-zero exit code\n${shown}")
endif()
if(MODE MATCHES "^(help|list_tests|json)$" AND NOT code STREQUAL "0")
  message(FATAL_ERROR "expected the exit code 0\n${shown}")
endif()

if(MODE STREQUAL "help")
  string(REGEX MATCHALL "--benchmark_filter" help_texts "${out}${err}")
  list(LENGTH help_texts help_count)
  if(NOT help_count EQUAL 1)
    message(FATAL_ERROR "expected the help once, found it ${help_count} times\n${shown}")
  endif()
elseif(MODE STREQUAL "failed_start")
  if(NOT err MATCHES "the engine did not start")
    message(FATAL_ERROR "expected the reason on standard error\n${shown}")
  endif()
elseif(MODE STREQUAL "list_tests")
  if(NOT EXPECT)
    set(EXPECT "[^\n]+")
  endif()
  if(NOT out MATCHES "(^|\n)${EXPECT}\n" OR err MATCHES "did not start")
    message(FATAL_ERROR "expected the names, among them one matching \"${EXPECT}\", and no engine\n${shown}")
  endif()
elseif(MODE STREQUAL "no_match")
  string(REGEX MATCHALL "Failed to match any benchmarks" reports "${out}${err}")
  list(LENGTH reports report_count)
  if(NOT report_count EQUAL 1 OR err MATCHES "did not start")
    message(FATAL_ERROR "expected the library's report once and no engine, found it ${report_count} times\n${shown}")
  endif()
elseif(MODE STREQUAL "json")
  file(WRITE ${WORK_DIR}/out.json "${out}")
  execute_process(COMMAND ${PYTHON} ${JSON_CHECK} ${WORK_DIR}/out.json ${WORK_DIR}/out.csv ${CONTEXT}
    RESULT_VARIABLE check_code OUTPUT_VARIABLE check_out ERROR_VARIABLE check_out)
  if(NOT check_code STREQUAL "0")
    message(FATAL_ERROR "the results do not read as the library writes them: ${check_out}\n${shown}")
  endif()
else()
  # Every chosen benchmark reports the error in place of its time.
  if(NOT out MATCHES "ERROR OCCURRED: 'shader src/shaders/${BROKEN} did not compile" OR out MATCHES "[0-9] ms ")
    message(FATAL_ERROR "expected an error naming ${BROKEN} and no time\n${shown}")
  endif()
endif()
