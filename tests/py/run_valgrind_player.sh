#!/usr/bin/env bash
# Runs the player's script tests once under valgrind's memcheck, with the
# interpreter's own allocator off. Any memcheck error fails the run; leaks are
# left to the tests' own tracked-block and live-object checks.
# Uses the build in KINETTO_BUILD_DIR (default: build/ at the repository root).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KINETTO_BUILD_DIR:-$root/build}
export KINETTO_BUILD_DIR=$build PYTHONMALLOC=malloc PYTHONPATH=$build/python
exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=no \
  --suppressions=/usr/lib/valgrind/python3.supp \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/py/test_player.py"
