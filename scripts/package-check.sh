#!/bin/sh
# Checks the Debian package that scripts/package.sh built:
#   1. its file list against tests/package/contents.txt, its dependencies
#      and its changelog's version;
#   2. lintian finds no error;
#   3. unpacked with dpkg-deb -x into a folder only root may write, the
#      programs run as two ordinary users and as root: kbctl names each
#      user's folder, kbconfig --simulated --screenshot renders the window
#      and leaves macro.xml and record.xml in the user's own configuration
#      folder (files 0600, folders 0700), the other user cannot read them,
#      and nothing is written beside the program;
#   4. with --install (CI's fresh machine; it changes the system): apt
#      installs the package, the socket's group exists, the programs run
#      from the PATH, and apt purges the package without leftovers.
#
#   scripts/package-check.sh [--install] [DEB]
#   scripts/package-check.sh --contents [DEB]   rewrites tests/package/contents.txt
#                                               from the package (after a
#                                               deliberate change of its files)
set -eu
cd "$(dirname "$0")/.."

INSTALL=no
CONTENTS=no
case "${1:-}" in
  --install) INSTALL=yes; shift ;;
  --contents) CONTENTS=yes; shift ;;
esac
version=$(sed -n 's/^project(kbconfig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEB="${1:-build/release/kbconfig_${version}_$(dpkg --print-architecture).deb}"
[ -f "$DEB" ] || { echo "package-check: no package $DEB; build it with scripts/package.sh" >&2; exit 2; }
DEB=$(realpath "$DEB")

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
CHECK_TOOLS="lintian dpkg-dev file"
# shellcheck disable=SC2086
scripts/apt-install.sh $CHECK_TOOLS

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

WORK=$(mktemp -d)
cleanup() { [ -n "${KEEP_WORK:-}" ] || $SUDO rm -rf "$WORK"; }
trap cleanup EXIT
# Ordinary users must reach the unpacked program and their home folders.
chmod 755 "$WORK"

# --- 1. What the package holds ----------------------------------------------
# Sizes and dates change with every build; modes, owners, names and link
# targets do not.
list_contents() {
  dpkg-deb --contents "$DEB" | awk '{ $3 = $4 = $5 = ""; sub(/ +/, " "); sub(/ +/, " "); print }'
}
if [ "$CONTENTS" = yes ]; then
  list_contents >tests/package/contents.txt
  echo "tests/package/contents.txt written from $DEB"
  exit 0
fi
list_contents >"$WORK/contents.txt"
if diff -u tests/package/contents.txt "$WORK/contents.txt"; then
  pass "file list matches tests/package/contents.txt"
else
  fail "file list differs from tests/package/contents.txt (- expected, + packaged)"
fi
depends=$(dpkg-deb -f "$DEB" Depends)
for needed in adduser libqt6widgets6 libhidapi-hidraw0 libpugixml1v5; do
  case "$depends" in
    *"$needed"*) ;;
    *) fail "Depends lacks $needed: $depends" ;;
  esac
done
pass "Depends: $depends"
changelog_version=$(dpkg-parsechangelog -l data/debian/changelog -S Version)
[ "$changelog_version" = "$(dpkg-deb -f "$DEB" Version)" ] ||
  fail "the changelog's newest entry is $changelog_version, the package $(dpkg-deb -f "$DEB" Version)"

# --- 2. lintian ----------------------------------------------------------------
if lintian --fail-on error --info "$DEB"; then
  pass "lintian: no errors"
else
  fail "lintian reports errors"
fi

# --- 3. The unpacked program as ordinary users ----------------------------------
PROGRAM_ROOT="$WORK/root"
mkdir "$PROGRAM_ROOT"
dpkg-deb -x "$DEB" "$PROGRAM_ROOT"
chmod 755 "$PROGRAM_ROOT"
LIB="$PROGRAM_ROOT/usr/lib/kbconfig"
BIN="$PROGRAM_ROOT/usr/bin"
# The program's link to the system's settings is absolute (/etc/kbconfig);
# unpacked, it is pointed at the unpacked settings, where installing puts
# them.
ln -sfn "$PROGRAM_ROOT/etc/kbconfig/config.xml" "$LIB/config.xml"
snapshot() { find "$PROGRAM_ROOT" -printf '%p %m %u %s %T@\n' | sort; }
snapshot >"$WORK/before.txt"

# Two user ids that no account holds: nothing is added to the system.
free_uid() {
  uid=$1
  while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
  echo "$uid"
}
USER1=$(free_uid 64100)
USER2=$(free_uid $((USER1 + 1)))

# Runs a command as `uid` (or root for 0) with a home and runtime folder of
# its own and nothing else from this environment.
run_as() {
  uid=$1
  shift
  home="$WORK/home/$uid"
  if [ ! -d "$home" ]; then
    mkdir -p "$home" "$WORK/run/$uid"
    chown "$uid:$uid" "$home" "$WORK/run/$uid"
    chmod 755 "$home"
    chmod 700 "$WORK/run/$uid"
  fi
  if [ "$uid" -eq 0 ]; then
    (cd "$LIB" && env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$WORK/run/$uid" LANG=C.UTF-8 "$@")
  else
    (cd "$LIB" && setpriv --reuid="$uid" --regid="$uid" --clear-groups \
      env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$WORK/run/$uid" LANG=C.UTF-8 "$@")
  fi
}

mode_owner() { stat -c '%a %u' "$1" 2>/dev/null || echo "absent"; }

# The trials of one user: the folder named, the window rendered, the data
# files private.
check_user() {
  uid=$1
  home="$WORK/home/$uid"
  data="$home/.config/kbconfig"
  if run_as "$uid" "$BIN/kbctl" --help >"$WORK/help.$uid" 2>&1 &&
    grep -qF "Data folder: $data (yours; settings from $LIB/config.xml)" "$WORK/help.$uid"; then
    pass "user $uid: kbctl --help names $data"
  else
    fail "user $uid: kbctl --help does not name $data"
    cat "$WORK/help.$uid" >&2
  fi
  if run_as "$uid" "$BIN/kbconfig" --simulated --screenshot "$home/main.png" >"$WORK/run.$uid" 2>&1 &&
    grep -qxF "$home/main.png" "$WORK/run.$uid" && file "$home/main.png" | grep -q "PNG image"; then
    pass "user $uid: kbconfig --simulated --screenshot rendered the window"
  else
    fail "user $uid: kbconfig --simulated --screenshot failed"
    cat "$WORK/run.$uid" >&2
  fi
  grep -qF "data files in $data: config.xml read from $LIB, macro.xml absent (defaults, written), record.xml absent (defaults, written)" \
    "$WORK/run.$uid" || fail "user $uid: the start did not report the data files written to $data"
  for folder in "$home/.config" "$data"; do
    [ "$(mode_owner "$folder")" = "700 $uid" ] || fail "user $uid: $folder is $(mode_owner "$folder"), not 700 $uid"
  done
  for name in macro.xml record.xml; do
    [ "$(mode_owner "$data/$name")" = "600 $uid" ] ||
      fail "user $uid: $data/$name is $(mode_owner "$data/$name"), not 600 $uid"
    head -n 1 "$data/$name" | grep -q '^<?xml version="1.0"' || fail "user $uid: $data/$name is no XML document"
  done
  # Read back as the program's users see them: present, well-formed, empty.
  if run_as "$uid" "$BIN/kbctl" records list >"$WORK/records.$uid" 2>"$WORK/records-err.$uid" &&
    grep -qx "records (0)" "$WORK/records.$uid" && [ ! -s "$WORK/records-err.$uid" ] &&
    run_as "$uid" "$BIN/kbctl" macros list >"$WORK/macros.$uid" 2>"$WORK/macros-err.$uid" &&
    grep -qx "groups (0)" "$WORK/macros.$uid" && [ ! -s "$WORK/macros-err.$uid" ]; then
    pass "user $uid: macro.xml and record.xml written 0600 in a 0700 folder and read back"
  else
    fail "user $uid: kbctl cannot read the data files back"
    cat "$WORK/records.$uid" "$WORK/records-err.$uid" "$WORK/macros.$uid" "$WORK/macros-err.$uid" >&2
  fi
}

check_user "$USER1"
check_user "$USER2"
# Each user's data stays theirs.
if run_as "$USER2" cat "$WORK/home/$USER1/.config/kbconfig/macro.xml" >/dev/null 2>&1 ||
  run_as "$USER2" ls "$WORK/home/$USER1/.config/kbconfig" >/dev/null 2>&1; then
  fail "user $USER2 can read user $USER1's data"
else
  pass "user $USER2 cannot read user $USER1's data"
fi
# Root too keeps its data in its own folder, not in the package's.
if run_as 0 "$BIN/kbconfig" --simulated --screenshot "$WORK/home/0/main.png" >"$WORK/run.0" 2>&1 &&
  [ -f "$WORK/home/0/.config/kbconfig/record.xml" ]; then
  pass "root: data files in its own folder"
else
  fail "root: no data files in $WORK/home/0/.config/kbconfig"
  cat "$WORK/run.0" >&2
fi
snapshot >"$WORK/after.txt"
if diff -u "$WORK/before.txt" "$WORK/after.txt"; then
  pass "nothing written into the program's folder"
else
  fail "the program's folder changed"
fi

# --- 4. A real installation -----------------------------------------------------
if [ "$INSTALL" = yes ]; then
  export DEBIAN_FRONTEND=noninteractive
  if $SUDO apt-get install -y -qq "$DEB" >"$WORK/apt.txt" 2>&1; then
    pass "apt installed $(basename "$DEB")"
  else
    fail "apt could not install the package"
    cat "$WORK/apt.txt" >&2
  fi
  if getent group kbconfig >/dev/null; then
    pass "group kbconfig exists"
  else
    fail "postinst made no group kbconfig"
  fi
  LIB=/usr/lib/kbconfig
  BIN=/usr/bin
  rm -rf "${WORK:?}/home/$USER1"
  check_user "$USER1"
  if $SUDO apt-get purge -y -qq kbconfig >"$WORK/apt.txt" 2>&1; then
    pass "apt purged the package"
  else
    fail "apt could not purge the package"
    cat "$WORK/apt.txt" >&2
  fi
  for left in /usr/lib/kbconfig /usr/share/kbconfig /etc/kbconfig /usr/bin/kbconfig /usr/bin/kbctl \
    /usr/share/applications/org.kbconfig.kbconfig.desktop; do
    [ ! -e "$left" ] || fail "$left is left after the purge"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures failed" >&2
  exit 1
fi
echo "package-check: all passed"
