#!/usr/bin/env bash
# Builds what the demo needs (the door, kwcomp and the sample data beside them) and starts the
# door in local mode at this terminal on the sample data. A build directory the tests made is
# kept as it is; a new one is made without the tests, which ./scripts/test.sh adds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$here/build
"$here/scripts/setup.sh" --door
[ -f "$dir/CMakeCache.txt" ] || cmake -S "$here" -B "$dir" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target zOLVARA kwcomp sample_data
cd "$dir/bin"
exec ./zOLVARA DORINFO1.DEF
