#!/usr/bin/env bash
# Builds the demultiplexer's fuzzer with clang, ASan and UBSan and runs it for
# SECONDS (default 60), seeded with the committed WebM fixtures. Any crash,
# sanitizer report, leak or hang fails the run.
# Usage: fuzz/run_nestegg_fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${KINETTO_FUZZ_BUILD_DIR:-$root/build-fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKINETTO_FUZZ=ON -DKINETTO_SANITIZE=address \
  -DKINETTO_TESTS=OFF -DKINETTO_BENCH=OFF >/dev/null
cmake --build "$build" --target nestegg_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/seeds"
cp "$root"/tests/fixtures/*.webm "$work/seeds/"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/nestegg_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=131072 \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$work/seeds" || {
  status=$?
  for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$artifact" ] && cp "$artifact" "$root/" && echo "kept $(basename "$artifact") in $root"
  done
  exit $status
}
