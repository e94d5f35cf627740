#!/bin/sh
# Downloads a Debian source package's files (.dsc, .orig and .debian
# tarballs) into DEST, through a private apt list beside DEST made from the
# machine's own Debian entries with deb-src: the system's apt set-up is
# neither read for sources nor changed. Prints the .orig tarball's path.
#   scripts/fetch-debian-source.sh PACKAGE DEST
set -eu
package="$1"; dest="$2"
mkdir -p "$dest"
existing=$(ls "$dest"/"${package}"_*.orig.tar.* 2>/dev/null | head -n 1 || true)
if [ -n "$existing" ]; then echo "$existing"; exit 0; fi

work="$dest/apt"
rm -rf "$work"
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial"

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
[ -n "$found" ] || { echo "no Debian apt entry found to fetch $package's source from" >&2; exit 1; }

apt_private() {
  apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/sources.list.d" \
    -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root "$@"
}
apt_private update >&2
(cd "$dest" && apt_private source --download-only "$package" >&2)
rm -rf "$work"
ls "$dest"/"${package}"_*.orig.tar.* | head -n 1
