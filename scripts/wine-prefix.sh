#!/bin/sh
# Starts Wine for the Windows tests: a persistent server (without it every
# program waits ~2.5 s for Wine's background services) on a prefix inside
# the build folder, booted once, with the null display driver so that
# windows can be made without a display. `scripts/wine-prefix.sh BUILD_DIR
# stop` ends that server and everything it runs.
set -eu
build="$1"
. "$(dirname "$0")/wine-env.sh" "$build"
if [ "${2:-}" = "stop" ]; then
  wineserver -k 2>/dev/null || true
  exit 0
fi
mkdir -p "$WINEPREFIX"
# Wine's services inherit the output of whoever starts them and keep it
# open: nothing here may write into a pipe that someone waits to close.
wineserver -p </dev/null >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Making the Wine prefix $WINEPREFIX (once, about a minute)"
fi
wineboot -i </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
