# Sourced by the Windows scripts: Wine's prefix inside the build folder
# (about 700 MB, never in git), quiet, headless.
#   . scripts/wine-env.sh BUILD_DIR
export WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
