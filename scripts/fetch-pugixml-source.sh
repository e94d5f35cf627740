#!/bin/sh
# Puts pugixml's source, from Debian's source package, into DEST/pugixml
# (the Windows cross-build compiles it; Debian's libpugixml-dev has only the
# Linux library). Uses a private apt list beside DEST, made from the
# machine's own Debian entries with deb-src, so the system's apt set-up is
# neither read for sources nor changed.
#   scripts/fetch-pugixml-source.sh DEST
set -eu
dest="$1"
[ -f "$dest/pugixml/src/pugixml.cpp" ] && exit 0

work="$dest/pugixml-apt"
rm -rf "$work"
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/get"

found=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  grep -qi '^URIs:.*debian' "$f" || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/sources.list.d/$(basename "$f")"
  found=1
done
if [ -z "$found" ] && [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list > "$work/sources.list.d/debian-src.list"
  [ -s "$work/sources.list.d/debian-src.list" ] && found=1
fi
[ -n "$found" ] || { echo "no Debian apt entry found to fetch pugixml's source from" >&2; exit 1; }

apt_private() {
  apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources.list.d" \
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root "$@"
}
apt_private update
(cd "$work/get" && apt_private source --download-only pugixml)

orig=$(ls "$work"/get/pugixml_*.orig.tar.* | head -n 1)
rm -rf "$dest/pugixml.new"
mkdir -p "$dest/pugixml.new"
tar -xf "$orig" -C "$dest/pugixml.new" --strip-components=1
[ -f "$dest/pugixml.new/src/pugixml.cpp" ] || { echo "pugixml's source package has no src/pugixml.cpp" >&2; exit 1; }
rm -rf "$dest/pugixml"
mv "$dest/pugixml.new" "$dest/pugixml"
rm -rf "$work"
