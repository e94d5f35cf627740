#!/bin/sh
# Builds the release preset and starts kbconfig with the arguments given
# (scripts/run.sh --simulated is the demo without a keyboard). Where there is
# no display it renders the demo's main window to a PNG instead and says
# where it is.
#   scripts/run.sh [kbconfig arguments...]
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
program=build/release/frontends/kbconfig/kbconfig
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shot="$PWD/build/release/kbconfig-demo.png"
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): rendering the demo's main window to a PNG instead."
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
  fi
  # The program prints the picture's path.
  QT_QPA_PLATFORM=offscreen exec "$program" --simulated --screenshot "$shot"
fi
exec "$program" "$@"
