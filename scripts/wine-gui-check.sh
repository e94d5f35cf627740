#!/bin/sh
# The real kbconfig.exe under Wine with its windows platform plugin on a
# virtual X display (Xvfb), in demo mode: it must say "Connected" and paint
# its window; after its hide button sent it to the tray, a second start must
# bring it back and end with 0. Then in real mode with no drivers and no
# keyboard: a key assigned in record.xml, typed on the X display (xdotool,
# real X events), must play its macro through the user-mode path (keyboard
# hook filter, SendInput keyboard) into a key log window (the hook test
# program in its key-log role), and must not reach that window itself.
# A screenshot of the display is kept in OUT (default
# build/windows/gui-check) with the programs' output.
#   scripts/wine-gui-check.sh [OUT]
# Uses a Wine prefix of its own (build/windows/wineprefix-x11), with Wine's
# X11 driver; the tests' prefix keeps the null driver.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out="${1:-$root/build/windows/gui-check}"
exe_dir="$root/build/windows/frontends/kbconfig"
[ -f "$exe_dir/kbconfig.exe" ] || { echo "no $exe_dir/kbconfig.exe: build the windows preset first" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log

if [ -z "${KB_GUI_CHECK_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" env KB_GUI_CHECK_DISPLAY=1 "$0" "$out"
fi

export WINEPREFIX="$root/build/windows/wineprefix-x11"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
quiet() { "$@" </dev/null >/dev/null 2>&1; }
first=""
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null || true
  quiet wineserver -k || true
  quiet wineserver -w || true
}
trap cleanup EXIT
fail() {
  echo "wine-gui-check: $*" >&2
  echo "--- first instance's output:" >&2
  cat "$out/first.log" >&2 || true
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  limit=$1; shift
  i=0
  while ! "$@"; do
    i=$((i + 1))
    [ "$i" -ge $((limit * 10)) ] && return 1
    sleep 0.1
  done
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Setting up the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  quiet wineserver -p
  quiet wineboot -i
  quiet wine reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout /t REG_SZ /d 120000 /f
  for option in 'Enable SDL=0' DisableHidraw=1 DisableInput=1 DisableUdevd=1; do
    quiet wine reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v "${option%=*}" /t REG_DWORD \
      /d "${option#*=}" /f
  done
  quiet wineserver -k
  quiet wineserver -w
fi
quiet wineserver -p
quiet wineboot -i

# A copy of its own: the demo writes its data files beside the program.
rm -rf "$out/program"
mkdir -p "$out/program"
cp -r "$exe_dir/kbconfig.exe" "$exe_dir/config.xml" "$exe_dir/uires" "$out/program/"
cd "$out/program"

started=$(date +%s%N)
wine kbconfig.exe --simulated >"$out/first.log" 2>&1 &
first=$!
wait_for 60 grep -qs "window: painted" "$out/first.log" || fail "no window painted within 60 s"
painted=$(date +%s%N)
echo "first window painted $(( (painted - started) / 1000000 )) ms after the start"
grep -q "status: Connected" "$out/first.log" || fail "the demo did not say Connected"
window=$(xdotool search --sync --onlyvisible --name "RGB Gaming Keyboard" | head -n 1)
[ -n "$window" ] || fail "no visible window"
sleep 1
xwd -root -silent | /usr/bin/convert xwd:- png:"$out/kbconfig-wine.png"

visible() { xdotool search --onlyvisible --name 'RGB Gaming Keyboard' | grep -qx "$window"; }
hidden() { ! visible; }
# A second start must end with 0 and bring the first one's window back.
second_start() {
  code=0
  timeout 60 wine kbconfig.exe --simulated >"$out/second-$1.log" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "the second start ($1) ended with $code"
  grep -q "another instance runs" "$out/second-$1.log" ||
    fail "the second start ($1) did not find the first: $(cat "$out/second-$1.log")"
  wait_for 20 visible || fail "the first window did not come back ($1)"
  kill -0 "$first" 2>/dev/null || fail "the first instance ended ($1)"
}

# (Xvfb has no window manager to minimise a window: app_ui_test restores a
# minimised marked window through the system instead.)
# Hidden to the tray by its own button (btn_min, left of the close button).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + WIDTH - 106)) $((Y + 28)) click 1
wait_for 10 hidden || fail "the window's hide button did not hide it"
second_start hidden
wait_for 10 grep -q "window: shown for a later start" "$out/first.log" ||
  fail "the first instance did not show its hidden window through Qt"
sleep 1
xwd -root -silent | /usr/bin/convert xwd:- png:"$out/kbconfig-wine-again.png"
echo "kbconfig.exe under Wine: Connected, painted; a second start showed the window hidden in the tray and ended with 0"

# --- Real mode: no drivers, no keyboard. F8 is assigned a macro typing B.
log_exe="$root/build/windows/tests/platform/platform_winhook_test.exe"
[ -f "$log_exe" ] || fail "no $log_exe: build the windows preset's tests first"
real_started=$(date +%s%N)
kill "$first" 2>/dev/null || true
quiet wineserver -k || true
quiet wineserver -w || true
first=""
quiet wineserver -p
rm -rf "$out/real"
mkdir -p "$out/real"
cp -r "$exe_dir/kbconfig.exe" "$exe_dir/config.xml" "$exe_dir/uires" "$out/real/"
guard="$root/build/windows/frontends/kbkeyguard/kbkeyguard.exe"
[ -f "$guard" ] && cp "$guard" "$out/real/"
cat >"$out/real/record.xml" <<'RECORDS'
<?xml version="1.0"?>
<record code="70041" play="8" type="0" repeat="1" name="F8" group="check">
	<item code="70005" state="1" delay="10" name="B" />
	<item code="70005" state="0" delay="0" name="B" />
</record>
RECORDS
cd "$out/real"
fail_real() {
  echo "--- key log:" >&2
  cat "$out/keylog.log" >&2 || true
  echo "--- kbconfig.exe (real mode):" >&2
  cat "$out/real.log" >&2 || true
  fail "$@"
}
wine kbconfig.exe >"$out/real.log" 2>&1 &
first=$!
shown() { xdotool search --onlyvisible --name "RGB Gaming Keyboard" >/dev/null; }
wait_for 60 shown || fail_real "real mode: no window within 60 s"
KB_TEST_CHILD=key-log wine "$log_exe" >"$out/keylog.log" 2>&1 &
wait_for 30 grep -qs "key log: ready" "$out/keylog.log" || fail_real "the key log window did not start"
log_window=$(xdotool search --onlyvisible --name '^key log$' | head -n 1)
[ -n "$log_window" ] || fail_real "no visible key log window"
xdotool windowfocus --sync "$log_window"
# An unbound key reaches the window as itself; the assigned one plays B.
xdotool key x
wait_for 10 grep -q "^key 2d up" "$out/keylog.log" || fail_real "an unbound key did not reach the key log window"
xdotool key F8
wait_for 10 grep -q "^key 30 up" "$out/keylog.log" || fail_real "the assigned key did not play its macro"
! grep -q "^key 42 " "$out/keylog.log" || fail_real "the assigned key reached the window as well"
xwd -root -silent | /usr/bin/convert xwd:- png:"$out/kbconfig-wine-real.png"
echo "real mode, no drivers: F8 typed on the X display played B through the hook and SendInput" \
  "($(( ($(date +%s%N) - real_started) / 1000000 )) ms); screenshots in $out"
