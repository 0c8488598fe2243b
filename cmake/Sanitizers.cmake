# Instrumented builds. SANITIZE builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (float-cast-overflow named too: GCC's "undefined" group leaves it out); FUZZ adds libFuzzer's coverage
# hooks for the targets under fuzz/ and needs clang. Any report stops the program, so a test fails on it.
option(SANITIZE "Build the engine, tests and tools with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(FUZZ "Build the libFuzzer targets under fuzz/ (clang only; implies the sanitizers)" OFF)
# ThreadSanitizer cannot share a program with AddressSanitizer, so it has a build of its own. Its test
# program holds only the tests of code that runs on several threads (see tests/CMakeLists.txt).
option(SANITIZE_THREADS "Build with ThreadSanitizer, for the engine_tests_threads program" OFF)

set(SANITIZER_CHECKS address,undefined,float-cast-overflow)
if(FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(SANITIZE_THREADS AND (SANITIZE OR FUZZ))
  message(FATAL_ERROR "SANITIZE_THREADS needs a build folder of its own: it cannot be combined with SANITIZE or FUZZ")
endif()
if(SANITIZE_THREADS)
  # Unoptimised for the same reason as below: CI builds it on every run.
  add_compile_options(-fsanitize=thread -O0 -g1)
  add_link_options(-fsanitize=thread)
endif()
if(SANITIZE OR FUZZ)
  add_compile_options(-fsanitize=${SANITIZER_CHECKS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${SANITIZER_CHECKS})
  if(FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
  else()
    # The sanitizer build exists to run tests, and CI builds it on every run: unoptimised code
    # compiles a third faster and its checks are as complete; line tables are all a report's stack
    # needs. These come after the build type's flags.
    add_compile_options(-O0 -g1)
  endif()
  # GCC's instrumentation makes this warning fire inside libstdc++'s <regex>, not in our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# What an instrumented program needs at run time. Mesa's driver and its EGL and dispatch libraries
# are preloaded so that they are never unloaded (closing the last GL window unloads what SDL
# loaded): leaks inside them are then attributed to them (and suppressed) instead of to an unknown
# module. The engine checks its large allocations, so the sanitizer's allocator returns null on
# failure as the C library does instead of ending the program.
# The sanitizer runtime stays first in the link order because the preload list names it first.
set(SANITIZER_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/tools/sanitize/lsan.supp)
set(SANITIZER_ENVIRONMENT "")
if(SANITIZE OR FUZZ)
  set(mesa_driver /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so:/usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0:/usr/lib/x86_64-linux-gnu/libglapi.so.0)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(SANITIZER_ENVIRONMENT "LD_PRELOAD=${mesa_driver}"
      "ASAN_OPTIONS=verify_asan_link_order=0:allocator_may_return_null=1")
  else()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
      OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(SANITIZER_ENVIRONMENT "LD_PRELOAD=${asan_runtime}:${mesa_driver}" "ASAN_OPTIONS=allocator_may_return_null=1")
  endif()
  list(APPEND SANITIZER_ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${SANITIZER_SUPPRESSIONS}:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
if(SANITIZE_THREADS)
  # Reports do not stop the program: one made while a test captures standard error would end it
  # inside the capture and be lost. The test sees the report's lines there instead, and the program
  # ends with the sanitizer's failing exit code.
  set(SANITIZER_ENVIRONMENT "TSAN_OPTIONS=halt_on_error=0:exitcode=66:second_deadlock_stack=1")
endif()

# rapidjson's internal stack adds to its still-null pointer before its first allocation, which the
# pointer-overflow check stops on; the files that parse or write with it are built without that one
# check.
function(skip_rapidjson_pointer_check)
  if(SANITIZE OR FUZZ)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/src/engine/model/GlbFile.cpp
      ${CMAKE_SOURCE_DIR}/src/engine/model/GlbWriter.cpp
      PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
  endif()
endfunction()
