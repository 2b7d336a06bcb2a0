#!/usr/bin/env bash
# Builds the C++ tests with a sanitizer (address: ASan+UBSan, or thread: TSan) in
# their own build folder and runs them. Usage: scripts/sanitize.sh address|thread
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?address or thread}
build=$root/build-$kind
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE=/usr/bin/python3 \
  -DKINETTO_SANITIZE="$kind" -DKINETTO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
run=(ctest --test-dir "$build" -L cpp -j "$(nproc)" --output-on-failure --timeout 900)
# TSan cannot map its shadow memory with the kernel's widest address randomisation.
if [ "$kind" = thread ] && command -v setarch >/dev/null; then
  setarch "$(uname -m)" -R "${run[@]}"
else
  "${run[@]}"
fi
