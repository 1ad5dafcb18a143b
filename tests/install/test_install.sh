#!/usr/bin/env bash
# The build a sysop makes: a copy of the source tree configured without the tests, so that
# GoogleTest and libvterm are never looked for; both programs built; `cmake --install` into a
# scratch prefix and into a door folder of its own; then the installed kwcomp compiles the
# sample script to the installed database, byte for byte; a second install keeps the files a
# sysop changed and puts the new defaults beside them; and the installed door, started
# through bin/ from another directory, shows its page screen and greeting under tmux and ends
# with status 0.
# Usage: test_install.sh SOURCE_DIR [CXX_COMPILER]
set -euo pipefail
src=$(cd "$1" && pwd)
cxx=${2:-}
work=$(mktemp -d /tmp/zolvara-install-XXXXXX)
sock="zolvara-install-$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A clean tree: the sources without any build directory or repository data.
mkdir "$work/src"
tar -C "$src" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$work/src" -xf -

args=(-DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_BUILD_TYPE=Release)
[ -n "$cxx" ] && args+=("-DCMAKE_CXX_COMPILER=$cxx")
cmake -S "$work/src" -B "$work/build" "${args[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "configure without the tests"; }
# Nothing of the tests' packages was looked up.
if grep -E '^(GTest_DIR|GTEST_[A-Z_]+|VTERM_LIBRARY)[:=]' "$work/build/CMakeCache.txt"; then
  fail "a test package was looked up"
fi
cmake --build "$work/build" -j4 >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; fail "build"; }
prefix="$work/prefix"
cmake --install "$work/build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "install"; }

door="$prefix/lib/zOLVARA"
# The door directory holds the programs, the sample data as shipped, the compiled database and
# the guides; bin/ has a link to each program.
for program in zOLVARA kwcomp; do
  [ -x "$door/$program" ] || fail "$program is not in the door directory"
  [ "$(readlink "$prefix/bin/$program")" = "../lib/zOLVARA/$program" ] || fail "bin/$program link"
done
for f in "$work/src"/data/*; do
  cmp "$f" "$door/$(basename "$f")" || fail "$(basename "$f") differs from the sample"
done
for f in "$work/src"/docs/* "$work/src"/docs/man/*; do
  [ -f "$f" ] || continue
  cmp "$f" "${door}/docs/${f#"$work/src/docs/"}" || fail "docs/${f#"$work/src/docs/"} differs"
done
# The manual pages, each in its section under share/man.
for f in "$work/src"/docs/man/*.[15]; do
  cmp "$f" "$prefix/share/man/man${f##*.}/$(basename "$f")" || fail "manual page $(basename "$f")"
done
cmp "$work/src/README.md" "$door/docs/README.md" || fail "README.md"
# The web console's companion is built (and installed beside the door) where Boost and OpenSSL are.
web=""
[ -x "$work/build/bin/zOLVARA-web" ] && web=zOLVARA-web
expected=$( (cd "$work/src/data" && ls; echo zOLVARA zOLVARA.KWD zOLVARA.NDX kwcomp docs $web | tr ' ' '\n') | sort)
actual=$(cd "$door" && ls | sort)
[ "$expected" = "$actual" ] || fail "door directory holds: $actual"

# Installed straight into a BBS's door folder: the same files, no bin/ links.
cmake -S "$work/src" -B "$work/build" -DZOLVARA_DOOR_DIR=. >>"$work/configure.log" 2>&1 ||
  fail "configure for a door folder"
cmake --install "$work/build" --prefix "$work/xtrn/zolvara" >>"$work/install.log" 2>&1 ||
  fail "install into a door folder"
[ "$(cd "$work/xtrn/zolvara" && ls | sort)" = "$expected" ] || fail "door folder: $(ls "$work/xtrn/zolvara")"
cmp "$door/zOLVARA" "$work/xtrn/zolvara/zOLVARA" || fail "the door in the door folder"

# Installed again over a door folder the sysop has worked in: every changed file is kept
# whole and the new default lands beside it as NAME.new, said in the install's output; the
# keyword database's two files stay a pair; files the sysop left alone are simply there.
folder="$work/xtrn/zolvara"
printf 'SysopName = "Ada"\r\n' >>"$folder/zOLVARA.cfg"
printf 'the sysop\x27s own keyword\r\n' >>"$folder/zOLVARA.TXT"
printf 'x' >>"$folder/zOLVARA.KWD"
printf '\x1b[1;31mthe sysop\x27s own screen' >"$folder/dEDUZIVO.ANS"
rm "$folder/zOLVARA.ASC"
declare -A before
for f in zOLVARA.cfg zOLVARA.TXT zOLVARA.KWD zOLVARA.NDX dEDUZIVO.ANS; do
  before[$f]=$(sha256sum <"$folder/$f")
done
cmake --install "$work/build" --prefix "$folder" >"$work/reinstall.log" 2>&1 ||
  { cat "$work/reinstall.log"; fail "install again"; }
for f in zOLVARA.cfg zOLVARA.TXT zOLVARA.KWD zOLVARA.NDX dEDUZIVO.ANS; do
  [ "$(sha256sum <"$folder/$f")" = "${before[$f]}" ] || fail "the sysop's $f was replaced"
  cmp "$door/$f" "$folder/$f.new" || fail "$f.new is not the new default"
  grep -q "Kept: $folder/$f (.*); the new default is $f.new beside it" "$work/reinstall.log" ||
    { cat "$work/reinstall.log"; fail "the install did not say it kept $f"; }
done
cmp "$door/zOLVARA.ASC" "$folder/zOLVARA.ASC" || fail "a missing default was not installed"
for f in zOLVARA.ASC zOLVARA.AVT dEDUZIVO.ASC DORINFO1.DEF; do
  [ ! -e "$folder/$f.new" ] || fail "$f.new beside a file the sysop left alone"
done
cmp "$door/zOLVARA" "$folder/zOLVARA" || fail "the program was not installed again"

# The installed kwcomp, started by name from bin/, makes the installed database again.
mkdir "$work/script"
cp "$door/zOLVARA.TXT" "$work/script/"
out=$(cd "$work/script" && PATH="$prefix/bin:$PATH" kwcomp 2>&1) || fail "kwcomp: $out"
case "$out" in *"Compilation completed!"*) ;; *) fail "kwcomp said: $out" ;; esac
cmp "$work/script/zOLVARA.KWD" "$door/zOLVARA.KWD" || fail "zOLVARA.KWD"
cmp "$work/script/zOLVARA.NDX" "$door/zOLVARA.NDX" || fail "zOLVARA.NDX"

# The installed door in local mode, from another directory: its own files are found beside
# the program file that the link leads to.
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: the door was not started"
  exit 77
fi
mkdir "$work/elsewhere"
# The status line goes before the door starts, so that the pane has all 25 rows: the pane
# waits until the server has taken the status line away.
tmux -L "$sock" -f /dev/null new-session -d -s door -x 80 -y 25 -c "$work/elsewhere" \
  "tmux wait-for door-go; '$prefix/bin/zOLVARA' '$door/DORINFO1.DEF'; echo DOOR-EXIT=\$?; sleep 60" \; \
  set-option -t door status off \; wait-for -S door-go
pane() { tmux -L "$sock" capture-pane -p -t door 2>/dev/null || true; }
waitFor() {
  for _ in $(seq 1 150); do
    pane | grep -q -- "$1" && return 0
    sleep 0.1
  done
  pane
  fail "never showed: $1"
}
waitFor "Harbor Light BBS  -  sysop chat"  # the sample page screen, the BBS name filled in
tmux -L "$sock" send-keys -t door c           # the sysop answers
waitFor "Toggle SysOp/zOLVARA Chat"        # the chat screen
# The greeting from the installed database, logged under the sysop's name.
for _ in $(seq 1 150); do
  grep -q "^SysOp Marta: .*Dennis" "$door/zOLVARA.LOG" 2>/dev/null && break
  sleep 0.1
done
tmux -L "$sock" send-keys -t door Escape
waitFor "DOOR-EXIT=0"
# The log is written in the door directory, the greeting under the sysop's name.
grep -q "^Dennis Ruiz of Tidewater, Va entered zOLVARA" "$door/zOLVARA.LOG" || fail "no log"
grep -q "^SysOp Marta: .*Dennis" "$door/zOLVARA.LOG" || fail "no greeting in the log"
echo "installed door directory works"
