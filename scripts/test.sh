#!/bin/sh
# Builds one preset (dev by default) and runs every test of it through CTest.
#   scripts/test.sh [dev|asan|tsan]
set -eu
preset="${1:-dev}"
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
