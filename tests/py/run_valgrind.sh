#!/usr/bin/env bash
# Runs the object-model and Wwise sink script tests once under valgrind's memcheck, with the
# interpreter's own allocator off. Any memcheck error fails the run; leaks are
# left to the tests' own tracked-block and live-object checks.
# Uses the build in KINETTO_BUILD_DIR (default: build/ at the repository root).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KINETTO_BUILD_DIR:-$root/build}
supp=/usr/lib/valgrind/python3.supp
export KINETTO_BUILD_DIR=$build PYTHONMALLOC=malloc PYTHONPATH=$build/python
exec valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --track-origins=yes \
  --suppressions="$supp" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider "$root/tests/py/test_objmodel.py" "$root/tests/py/test_wwise.py"
