#!/bin/sh
# Starts Wine for the Windows tests on a prefix inside the build folder: a
# fresh persistent server (without it every program waits ~2.5 s for Wine's
# background services), booted. `scripts/wine-prefix.sh BUILD_DIR stop`
# ends that server and every program of the prefix.
#
# Made once per prefix: the null display driver, so that windows can be made
# without a display; Wine's HID bus without the host's devices (SDL, udev,
# hidraw, evdev): the tests see only Wine's own two HID devices, and the bus
# no longer waits on the host, which kept its service from ever reporting
# that it started (Wine then ends it, and the HID devices go with it); and a
# service start time-out of 120 s instead of 10 s for busy machines.
set -eu
build="$1"
. "$(dirname "$0")/wine-env.sh" "$build"
# Wine's services inherit the output of whoever starts them and keep it
# open: nothing here may write into a pipe that someone waits to close.
quiet() { "$@" </dev/null >/dev/null 2>&1; }
stop() {
  quiet wineserver -k || true
  quiet wineserver -w || true
}
if [ "${2:-}" = "stop" ]; then
  stop
  exit 0
fi
stop
mkdir -p "$WINEPREFIX"
if ! grep -qs '"DisableUdevd"=dword:00000001' "$WINEPREFIX/system.reg"; then
  echo "Setting up the Wine prefix $WINEPREFIX"
  quiet wineserver -p
  quiet wineboot -i
  quiet wine reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout /t REG_SZ /d 120000 /f
  quiet wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
  for option in 'Enable SDL=0' DisableHidraw=1 DisableInput=1 DisableUdevd=1; do
    quiet wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v "${option%=*}" /t REG_DWORD \
      /d "${option#*=}" /f
  done
  stop
fi
quiet wineserver -p
# Said again at every start: a prefix made earlier has been seen to start
# without the value, and every window then fails for want of an X display.
quiet wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
quiet wineboot -i
