#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KINETTO_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 900
