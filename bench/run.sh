#!/usr/bin/env bash
# Builds the door and the reference programs, then prints the benchmark table (markdown) on
# standard output; progress goes to standard error. BUILD_DIR picks the build directory
# (default build/); extra arguments go to cmake. strace is installed when missing, for the
# system-call figures.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh" "$dir" "$@" >&2
if ! command -v strace >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq strace; } >&2 ||
    echo "strace could not be installed: no system-call figures" >&2
fi
refs="$dir/bench/ref"
mkdir -p "$refs"
for p in echo blocked busy deadline relay; do
  cc -O2 -Wall -Wextra -o "$refs/ref_$p" "$here/bench/ref/$p.c"
done
# The floor for start-up, calls and memory is linked statically, as the door is.
cc -O2 -static -Wall -Wextra -o "$refs/ref_connectwrite" "$here/bench/ref/connectwrite.c"
cc -O2 -Wall -Wextra -shared -fPIC -o "$refs/alloccount.so" "$here/bench/ref/alloccount.c" -ldl
cc -O2 -Wall -Wextra -o "$refs/ref_kwcomp" "$here/bench/ref/kwcomp.c"  # the compile floor
exec "$dir/bench/bench_table" "$dir/bin" "$refs"
