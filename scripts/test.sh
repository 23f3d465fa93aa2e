#!/usr/bin/env bash
# Sets up, builds and runs every test: first the normal build, then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets
# (each replays its committed corpus and runs a fixed-seed, bounded number of executions).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export QT_QPA_PLATFORM=offscreen

"$here/scripts/setup.sh" "$here/build" -DROVAZ_SANITIZE=OFF
(cd "$here/build" && ctest --output-on-failure -j"$(nproc)")

"$here/scripts/setup.sh" "$here/build-asan" -DROVAZ_SANITIZE=ON -DROVAZ_BUILD_BENCH=OFF
(cd "$here/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$(nproc)")

"$here/scripts/fuzz.sh" check
