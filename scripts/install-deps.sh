#!/bin/sh
# Installs the build and test dependencies from Debian's packages.
# Safe to run again: apt-get skips what is already installed.
#   scripts/install-deps.sh [windows]
# windows: what the Windows cross-build and its tests under Wine need
# (pugixml's source comes from Debian's source package at configure time;
# Qt's is built with the host's Qt tools; kbconfig.exe runs on Xvfb and is
# photographed there, with a font for its Chinese texts; nsis makes its
# installer).
# The window-in-front sources are tested against real desktops: Xvfb with
# openbox (switched by xdotool) and a headless sway with foot windows; the
# session-bus source (KDE Plasma, GNOME) on a private dbus-daemon.
set -eu

if [ "${1:-}" = windows ]; then
  PACKAGES="
    cmake ninja-build ccache xz-utils
    g++-mingw-w64-x86-64-posix wine wine64
    googletest nlohmann-json3-dev
    qt6-base-dev qt6-base-dev-tools perl
    xvfb xauth x11-apps xdotool imagemagick fonts-wqy-microhei nsis
  "
else
  PACKAGES="
    g++ cmake ninja-build pkg-config ccache
    libpugixml-dev nlohmann-json3-dev libhidapi-dev libudev-dev libevdev-dev libsystemd-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-l10n-tools fonts-wqy-microhei libpng-dev
    libxcb1-dev libwayland-dev libwayland-bin
    xvfb openbox xdotool sway foot fonts-dejavu-core dbus-daemon dbus-bin
  "
fi

# shellcheck disable=SC2086
"$(dirname "$0")/apt-install.sh" $PACKAGES
