#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs every one of them for SECONDS (default 60) over its seed corpus, JOBS at a time (default
# half the cores, at most 6). Prints the executions each target ran; exits 1 when one found
# something, with the input kept under findings/<target>/ in the build directory.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      BUILD_DIR picks the build directory (build-fuzz)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
dir=${BUILD_DIR:-$here/build-fuzz}
cores=$(nproc)
jobs=${JOBS:-$(( cores / 2 > 6 ? 6 : (cores / 2 < 1 ? 1 : cores / 2) ))}

"$here/scripts/setup.sh" --fuzz
cmake -S "$here" -B "$dir" -DZOLVARA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target fuzzers -j"$cores" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$here"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# One target: a working corpus that keeps what earlier runs found, the seeds added to it.
run_one() {
  local t=$1 work=$dir/corpus/$1 found=$dir/findings/$1 log=$dir/logs/$1.log
  mkdir -p "$work" "$found" "$dir/logs"
  [ -d "$here/fuzz/corpus/$t" ] && cp -n "$here/fuzz/corpus/$t"/* "$work"/ 2>/dev/null || true
  local status=0
  "$dir/fuzzers/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$found/" "$work" >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    printf '| %-16s | %12s | no finding |\n' "$t" "${runs:-?}"
  else
    printf '| %-16s | %12s | FINDING, see %s |\n' "$t" "${runs:-?}" "$log"
  fi
  return "$status"
}
export -f run_one
# Targets keep their scratch files here; one that aborted leaves them behind.
ZOLVARA_FUZZ_SCRATCH=$(mktemp -d /dev/shm/zolvara-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$ZOLVARA_FUZZ_SCRATCH"' EXIT
export here dir seconds ZOLVARA_FUZZ_SCRATCH

echo "| target           |   executions | result |"
echo "|------------------|--------------|--------|"
failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || failed=1
exit "$failed"
