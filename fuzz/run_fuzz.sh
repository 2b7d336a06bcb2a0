#!/usr/bin/env bash
# Builds the fuzzers with clang, ASan and UBSan and runs each for SECONDS
# (default 60), seeded with the committed WebM fixtures: the demultiplexer alone
# (nestegg_fuzz) and the WebM reader with its thread (webmparser_fuzz). Any
# crash, sanitizer report, leak (also of tracked blocks) or hang fails the run;
# the input that caused it is kept in the repository root.
# Usage: fuzz/run_fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(nestegg_fuzz webmparser_fuzz)
build=${KINETTO_FUZZ_BUILD_DIR:-$root/build-fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKINETTO_FUZZ=ON -DKINETTO_SANITIZE=address \
  -DKINETTO_TESTS=OFF -DKINETTO_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds"
cp "$root"/tests/fixtures/*.webm "$work/seeds/"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in "${targets[@]}"; do
  echo "fuzzing $target for $seconds s"
  mkdir -p "$work/$target"
  # -timeout: one input taking longer than this is a hang.
  "$build/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=131072 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" "$work/$target" "$work/seeds" || {
    status=$?
    for artifact in "$work/$target"-*; do
      [ -e "$artifact" ] && cp "$artifact" "$root/" && echo "kept $(basename "$artifact") in $root"
    done
    exit $status
  }
done
