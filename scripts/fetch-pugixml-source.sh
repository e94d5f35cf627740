#!/bin/sh
# Puts pugixml's source, from Debian's source package, into DEST/pugixml
# (the Windows cross-build compiles it; Debian's libpugixml-dev has only the
# Linux library). The package is fetched by fetch-debian-source.sh, which
# leaves the system's apt set-up alone.
#   scripts/fetch-pugixml-source.sh DEST
set -eu
dest="$1"
[ -f "$dest/pugixml/src/pugixml.cpp" ] && exit 0

orig=$("$(dirname "$0")/fetch-debian-source.sh" pugixml "$dest/pugixml-get")
rm -rf "$dest/pugixml.new"
mkdir -p "$dest/pugixml.new"
tar -xf "$orig" -C "$dest/pugixml.new" --strip-components=1
[ -f "$dest/pugixml.new/src/pugixml.cpp" ] || { echo "pugixml's source package has no src/pugixml.cpp" >&2; exit 1; }
rm -rf "$dest/pugixml"
mv "$dest/pugixml.new" "$dest/pugixml"
rm -rf "$dest/pugixml-get"
