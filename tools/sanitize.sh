#!/usr/bin/env bash
# Builds the engine and tests with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/
# and runs them there. Without arguments: the lean set (tests needing no window or GL context,
# the loaders' tests, again where openat2 is refused, and every fuzz target over its seed corpus).
# With --all: the whole suite.
# Either way, the tests of code that runs on several threads then run under ThreadSanitizer, built
# in build-threads/. Extra arguments (after --all) go to the AddressSanitizer build's ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

scope=ci
if [ "${1:-}" = "--all" ]; then
  scope=all
  shift
fi
jobs=$(nproc)
cmake -S . -B build-sanitize -G Ninja -DSANITIZE=ON -DBUILD_BENCHMARKS=OFF
if [ "$scope" = all ]; then
  cmake --build build-sanitize
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -E '^ci\.' "$@"
else
  fuzz_targets=$(sed -n 's/^set(FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)
  cmake --build build-sanitize --target engine_tests_ci $(printf 'fuzz_%s ' $fuzz_targets)
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -R '^(ci|FuzzCorpus)\.' "$@"
fi
cmake -S . -B build-threads -G Ninja -DSANITIZE_THREADS=ON -DBUILD_BENCHMARKS=OFF
cmake --build build-threads --target engine_tests_threads
ctest --test-dir build-threads --output-on-failure -j"$jobs" -R '^threads\.'
