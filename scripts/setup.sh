#!/usr/bin/env bash
# Installs what a fresh machine lacks (Debian packages; clang and its libFuzzer runtime
# for the fuzz targets too), then configures and builds.
# Idempotent: packages already present are not installed again.
#   scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true

packages=(cmake g++ make pkg-config libsqlite3-dev sqlite3 zlib1g-dev qt6-base-dev qt6-base-dev-tools
          libgl-dev libgtest-dev googletest libbenchmark-dev xvfb xauth
          dpkg-dev man-db python3 util-linux postgresql libpq-dev
          clang libclang-rt-dev faketime chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" \
    || { $sudo_cmd apt-get update && $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"; }
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVAZ_BUILD_APP=ON \
  -DROVAZ_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
