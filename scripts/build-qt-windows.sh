#!/bin/sh
# Makes Qt for the Windows cross-build: Debian's own qt6-base source (the same
# version as the host's Qt, unmodified) built with mingw-w64 as static
# libraries (Core, Gui, Widgets, the windows and offscreen platform plugins),
# with the host's Qt tools. The result goes into a cache folder named after
# the source version and the options (cmake/qt-windows/options.txt), and
# build/qt-windows points at it; the `windows` preset finds Qt there.
#
# A ready-made build of exactly that (a tarball) is used instead of building
# when it is present and its SHA-256 is the one committed in
# cmake/qt-windows/*.sha256; a checksum file lying beside the tarball is not
# trusted. Otherwise the source package is fetched and built (about 1020
# steps, 25-30 minutes on two idle cores).
#   scripts/build-qt-windows.sh
# Environment:
#   KB_QT_WINDOWS_TARBALL  the ready-made build
#                          (default ../shared/qt-windows/qt-6.4.2-mingw-w64-static.tar.xz)
#   KB_QT_WINDOWS_CACHE    the cache folder (default /var/cache/kbconfig-qt-windows)
#   KB_QT_WINDOWS_SOURCE=1 build from source even when the tarball is there
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
version=6.4.2+dfsg-10
tarball_name=qt-6.4.2-mingw-w64-static.tar.xz
tarball="${KB_QT_WINDOWS_TARBALL:-$root/../shared/qt-windows/$tarball_name}"
cache="${KB_QT_WINDOWS_CACHE:-/var/cache/kbconfig-qt-windows}"
options_file="$root/cmake/qt-windows/options.txt"
options_hash=$(sha256sum "$options_file" | cut -c1-12)
prefix="$cache/qt-$version-$options_hash"
link="$root/build/qt-windows"
started=$(date +%s)

# Qt's test library is not part of that build: the project compiles it from
# the same source (cmake/QtTestWindows.cmake), unpacked beside the install.
testlib_source() {
  [ -f "$prefix/kb-testlib-src/qtestcase.cpp" ] && return 0
  orig=$(scripts/fetch-debian-source.sh qt6-base "$cache/src")
  rm -rf "$prefix/kb-testlib-src" "$prefix/kb-testlib.new"
  mkdir -p "$prefix/kb-testlib.new"
  tar -xJf "$orig" -C "$prefix/kb-testlib.new" --strip-components=3 --wildcards '*/src/testlib/*'
  mv "$prefix/kb-testlib.new" "$prefix/kb-testlib-src"
}

finish() {
  testlib_source
  mkdir -p "$root/build"
  ln -sfn "$prefix" "$link"
  echo "Qt for Windows: $1 in $(( $(date +%s) - started )) s: $prefix"
}

if [ -f "$prefix/.complete" ]; then
  finish "cached"
  exit 0
fi
mkdir -p "$cache"

# The tarball's own checksum file is not ours: compare with the one we keep.
expected=$(cut -d' ' -f1 "$root/cmake/qt-windows/${tarball_name%.tar.xz}.sha256")
if [ -z "${KB_QT_WINDOWS_SOURCE:-}" ] && [ -f "$tarball" ]; then
  actual=$(sha256sum "$tarball" | cut -d' ' -f1)
  if [ "$actual" = "$expected" ]; then
    echo "Qt for Windows: unpacking the checked build $tarball"
    rm -rf "$prefix.new"
    mkdir -p "$prefix.new"
    tar -xJf "$tarball" -C "$prefix.new" --strip-components=1
    touch "$prefix.new/.complete"
    rm -rf "$prefix"
    mv "$prefix.new" "$prefix"
    finish "ready-made build (checksum matched)"
    exit 0
  fi
  echo "Qt for Windows: $tarball does not match the committed checksum; building from source" >&2
fi

# From source: Debian's package, the host's tools of the same version.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)
if [ "$host_version" != "$version" ]; then
  echo "Qt for Windows: the host's Qt tools are '$host_version', the source is $version; install qt6-base-dev-tools $version" >&2
  exit 1
fi
orig=$(scripts/fetch-debian-source.sh qt6-base "$cache/src")
work="$cache/work-$options_hash"
rm -rf "$work"
mkdir -p "$work/src"
echo "Qt for Windows: building $orig (this takes 25-30 minutes on two cores)"
tar -xJf "$orig" -C "$work/src" --strip-components=1
launcher=""
command -v ccache >/dev/null && launcher="-DQT_USE_CCACHE=ON"
# shellcheck disable=SC2046
cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" $launcher $(cat "$options_file") >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build"
# Installed where it is used (its CMake files name the prefix); the marker
# comes last, so an interrupted install is done again.
rm -rf "$prefix"
cmake --install "$work/build" >/dev/null
touch "$prefix/.complete"
rm -rf "$work"
finish "built from source"
