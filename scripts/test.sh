#!/bin/sh
# Builds one preset and runs every test of it through CTest. The default is
# the address and undefined-behaviour sanitizer build: every test, with the
# checks that catch what a plain run lets through.
#   scripts/test.sh [asan|dev|tsan]
set -eu
preset="${1:-asan}"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
