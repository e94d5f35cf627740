#!/bin/sh
# Builds the release preset and runs the program on the data files beside it.
#   scripts/run.sh [ARGS...]   (default: kbctl config)
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
if [ "$#" -eq 0 ]; then set -- config; fi
exec build/release/frontends/kbctl/kbctl "$@"
