#!/usr/bin/env bash
# Sets up and builds like the tests, then plays FILE (default: the committed
# sample, VP9 with alpha and Vorbis) through the module in real time in the
# stand-in host, printing state changes and progress, and writes a few
# pictures of the texture (PNG) and the played sound (WAV) into out/.
# Further arguments go to examples/play.py (--out DIR, --pictures N, --no-audio, --loop,
# --sink waveout|wwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KINETTO_BUILD_DIR:-$root/build}
file=${1:-$root/tests/fixtures/player_vp9_alpha_vorbis.webm}
[ $# -gt 0 ] && shift
"$root/scripts/setup.sh"
PYTHONPATH="$build/python" exec /usr/bin/python3 "$root/examples/play.py" "$file" --out "$root/out" "$@"
