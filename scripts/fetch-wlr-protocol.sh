#!/bin/sh
# Puts the wlroots foreign-toplevel protocol definition, from Debian's
# wlroots source package, into DEST (the Wayland focus source's code is
# generated from it with wayland-scanner). The package is fetched by
# fetch-debian-source.sh, which leaves the system's apt set-up alone.
#   scripts/fetch-wlr-protocol.sh DEST
set -eu
dest="$1"
file=wlr-foreign-toplevel-management-unstable-v1.xml
[ -f "$dest/$file" ] && exit 0

orig=$("$(dirname "$0")/fetch-debian-source.sh" wlroots "$dest/wlroots-get")
tar -xf "$orig" -O --wildcards "*/protocol/$file" > "$dest/$file.new"
[ -s "$dest/$file.new" ] || { echo "wlroots' source package has no protocol/$file" >&2; rm -f "$dest/$file.new"; exit 1; }
mv "$dest/$file.new" "$dest/$file"
rm -rf "$dest/wlroots-get"
