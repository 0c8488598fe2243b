#!/usr/bin/env bash
# Runs the libFuzzer targets of a clang FUZZ build in build-fuzz/ (configured and built here) for a
# time or a number of runs each, one after another. New inputs collect in build-fuzz/corpus/<target>
# beside the committed seeds in fuzz/corpus/<target>, mutated with the words of fuzz/<target>.dict
# where there is one; a crash, hang or out-of-memory input is written to build-fuzz/artifacts/ and
# stops that target. With -n 0 each only runs over its corpora once, as CI does: the fuzzing build
# leaves unresolved what the targets should never call, so a loader's source missing from it shows
# only when a seed reaches it.
#   tools/fuzz.sh [-t seconds | -n runs] [target...]     (default: 60 seconds each, every target)
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-max_total_time=60)
while getopts "t:n:" option; do
  case $option in
    t) limit=(-max_total_time="$OPTARG") ;;
    n) limit=(-runs="$OPTARG") ;;
    *) echo "usage: $0 [-t seconds | -n runs] [target...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  read -r -a targets <<< "$(sed -n 's/^set(FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt)"
fi

cmake -S . -B build-fuzz -G Ninja -DFUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target $(printf 'fuzz_%s ' "${targets[@]}")
mkdir -p build-fuzz/artifacts
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  dictionary=()
  if [ -f "fuzz/$target.dict" ]; then
    dictionary=(-dict="fuzz/$target.dict")
  fi
  echo "== $target"
  build-fuzz/fuzz/fuzz_"$target" "${limit[@]}" "${dictionary[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$target-" "build-fuzz/corpus/$target" "fuzz/corpus/$target" || status=1
done
exit $status
