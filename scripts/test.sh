#!/bin/sh
# Builds one preset and runs every test of it through CTest. The default is
# the address and undefined-behaviour sanitizer build: every test, with the
# checks that catch what a plain run lets through.
#   scripts/test.sh [asan|dev|tsan|windows]
# windows: the mingw-w64 cross-build of the engine, the Windows OS layer,
# kbctl.exe and kbconfig.exe (with Qt for Windows from
# scripts/build-qt-windows.sh), whose tests run under Wine (headless, prefix
# in build/windows; Wine's server is ended afterwards); then kbconfig.exe
# itself on a virtual X display (scripts/wine-gui-check.sh) and its installer
# (scripts/package-windows.sh --check).
set -eu
preset="${1:-asan}"
cd "$(dirname "$0")/.."
if [ "$preset" = windows ]; then
  started=$(date +%s)
  scripts/install-deps.sh windows
  scripts/build-qt-windows.sh
  cmake --preset windows >/dev/null
  cmake --build --preset windows
  scripts/wine-prefix.sh build/windows
  trap 'scripts/wine-prefix.sh build/windows stop' EXIT
  ctest --preset windows -j2
  scripts/wine-prefix.sh build/windows stop
  scripts/wine-gui-check.sh
  scripts/package-windows.sh --check
  echo "windows: built and tested in $(( $(date +%s) - started )) s"
  exit 0
fi
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
