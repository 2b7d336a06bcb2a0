#!/usr/bin/env bash
# Builds and runs every benchmark once (not part of the tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KINETTO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
shopt -s nullglob
for benchmark in "$build"/bench/*; do
  [ -x "$benchmark" ] && [ -f "$benchmark" ] || continue
  echo "== $(basename "$benchmark")"
  "$benchmark" "$@"
done
