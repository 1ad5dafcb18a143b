#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing (Debian).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
# The demo (--door) needs no more: the door and kwcomp build with the compiler alone.
if [ "${1:-}" != "--door" ]; then
command -v tmux >/dev/null || need+=(tmux)
command -v telnet >/dev/null || need+=(telnet)  # the caller in the listening line's tests
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/vterm.h ] || need+=(libvterm-dev)
# The web console (zOLVARA-web): Boost.Beast and Asio (headers) and OpenSSL; its browser tests:
# Chromium headless, its driver and Selenium for Debian's python3, and a monospaced font with
# the PC's box and block glyphs.
[ -f /usr/include/boost/beast.hpp ] || need+=(libboost-dev)
[ -f /usr/include/openssl/ssl.h ] || need+=(libssl-dev)
[ -x /usr/bin/chromium ] || need+=(chromium)
[ -x /usr/bin/chromedriver ] || need+=(chromium-driver)
/usr/bin/python3 -c "import selenium" 2>/dev/null || need+=(python3-selenium)
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf ] || need+=(fonts-dejavu-core)
command -v groff >/dev/null || need+=(groff-base)  # the manual pages are checked with it
# The time zone reader is checked against the C library's in zones of tzdata.
[ -f /usr/share/zoneinfo/Europe/Berlin ] || need+=(tzdata)
fi
# The fuzz targets (scripts/fuzz.sh asks with --fuzz): clang and its libFuzzer runtime.
if [ "${1:-}" = "--fuzz" ]; then
  command -v clang++ >/dev/null || need+=(clang)
  dpkg -s libclang-rt-dev >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
