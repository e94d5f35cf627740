#!/bin/sh
# Builds the Windows installer (NSIS, Debian's makensis) from the windows
# preset's build: build/windows/kbconfig-VERSION-setup.exe. With --check it
# is then tried under Wine (the tests' prefix): a silent install, the
# installed program started, the user's data written, an upgrade over it,
# and a silent uninstall that removes the program and keeps that data.
#   scripts/package-windows.sh [--check]
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/windows"
scripts/apt-install.sh nsis
for f in frontends/kbconfig/kbconfig.exe frontends/kbconfig/kbkeyguard.exe frontends/kbctl/kbctl.exe frontends/kbconfig/config.xml; do
  [ -f "$build/$f" ] || { echo "no $build/$f: run scripts/test.sh windows first" >&2; exit 1; }
done
version=$(sed -n 's/^project(kbconfig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage="$build/installer-stage"
setup="$build/kbconfig-$version-setup.exe"
rm -rf "$stage"
mkdir -p "$stage"
cp "$build/frontends/kbconfig/kbconfig.exe" "$build/frontends/kbconfig/kbkeyguard.exe" "$build/frontends/kbctl/kbctl.exe" \
   "$build/frontends/kbconfig/config.xml" data/windows/kbconfig.installed "$stage/"
cp -r uires "$stage/uires"
makensis -V2 -DSTAGE="$stage" -DVERSION="$version" -DOUTFILE="$setup" data/windows/kbconfig.nsi
echo "$setup: $(( $(stat -c %s "$setup") / 1024 )) KiB"
[ "${1:-}" = "--check" ] || exit 0

# Under Wine, as an administrator would on Windows.
scripts/wine-prefix.sh "$build"
trap 'scripts/wine-prefix.sh "$build" stop' EXIT
# Sourced scripts see the caller's arguments in dash.
set -- "$build"
. scripts/wine-env.sh "$build"
drive="$WINEPREFIX/drive_c"
program="$drive/Program Files/kbconfig"
fail() { echo "package-windows: $*" >&2; exit 1; }
install_silently() {
  wine "$(winepath -w "$setup")" /S </dev/null >/dev/null 2>&1 || fail "the silent install failed"
  [ -f "$program/kbconfig.exe" ] && [ -f "$program/uires/uires.idx" ] && [ -f "$program/kbconfig.installed" ] ||
    fail "the install left no program in $program"
}
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% </dev/null 2>/dev/null | tr -d '\r')")
data="$appdata/kbconfig"

install_silently
[ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/kbconfig/kbconfig.lnk" ] ||
  fail "no Start-menu entry"
wine "$program/kbconfig.exe" --version </dev/null 2>/dev/null | grep -q "kbconfig $version" ||
  fail "the installed program does not start"
# Its first start writes the user's data files into the user's folder.
rm -rf "$data"
shot="$(winepath -w "$build")\\installed.png"
wine "$program/kbconfig.exe" --simulated --screenshot "$shot" </dev/null >/dev/null 2>&1 ||
  fail "the installed program could not show its window"
[ -f "$data/macro.xml" ] && [ -f "$data/record.xml" ] || fail "no data files in $data"
[ ! -f "$program/macro.xml" ] || fail "an installed copy wrote its data into the program folder"
echo '<?xml version="1.0"?><local language="cn" />' >"$data/config.xml"
cp "$data/record.xml" "$build/record-before.xml"

# An upgrade: installed over the old one, the user's files stay as they are.
install_silently
cmp -s "$data/record.xml" "$build/record-before.xml" || fail "the upgrade changed the user's record.xml"
grep -q 'language="cn"' "$data/config.xml" || fail "the upgrade changed the user's config.xml"

# The uninstaller runs on from a copy of itself in the temporary folder
# (so that it can delete itself): wait for the folder to go.
wine "$program/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the silent uninstall failed"
i=0
while [ -e "$program" ] && [ "$i" -lt 120 ]; do sleep 0.5; i=$((i + 1)); done
[ ! -e "$program" ] || fail "the uninstall left $(ls "$program")"
[ ! -e "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/kbconfig" ] || fail "the Start-menu entry stayed"
[ -f "$data/macro.xml" ] && [ -f "$data/record.xml" ] && [ -f "$data/config.xml" ] ||
  fail "the uninstall removed the user's data"
echo "installer under Wine: installed, started, upgraded and uninstalled; the user's data in $data kept"
