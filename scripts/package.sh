#!/bin/sh
# Builds the Debian package from the release preset and prints its path:
#   build/release/kbconfig_VERSION_ARCH.deb
# scripts/package-check.sh checks it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# Beyond the program's own build: manual pages from --help (help2man), the
# package's dependencies from its libraries (dpkg-shlibdeps in dpkg-dev) and
# CPack's look at which files are programs (file).
PACKAGE_TOOLS="help2man dpkg-dev file"
# shellcheck disable=SC2086
scripts/apt-install.sh $PACKAGE_TOOLS

# Configured again so that a release folder made before help2man was
# installed finds it now.
cmake --preset release >/dev/null
cmake --build --preset release --target package
version=$(sed -n 's/^project(kbconfig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="build/release/kbconfig_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "package.sh: $deb was not written" >&2; exit 1; }
echo "$deb"
