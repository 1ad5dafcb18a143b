#!/usr/bin/env bash
# Builds everything and runs every test. Extra arguments go to cmake (e.g. -DZOLVARA_SANITIZE=ON),
# BUILD_DIR picks the build directory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh" "$dir" -DBUILD_TESTING=ON "$@"
cd "$dir"
ctest --output-on-failure -j"$(nproc)"
