#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12, as root; idempotent),
# then configures and builds into build/ (or $KINETTO_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KINETTO_BUILD_DIR:-$root/build}

packages=(
  build-essential cmake ninja-build pkg-config git
  libvpx-dev libvorbis-dev libogg-dev libwebm-dev
  python3 python3-dev py3c-dev python3-pytest
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ffmpeg vpx-tools libyuv-dev
  clang libclang-rt-14-dev valgrind
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" -j "$(nproc)"
