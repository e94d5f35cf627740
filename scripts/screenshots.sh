#!/bin/sh
# Renders the README's screenshots into docs/images: the main window from the
# program itself (kbconfig --simulated --screenshot, in both languages), the
# rest from the uires package with the preview tool.
#   scripts/screenshots.sh [build-dir]   (default build/dev)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/dev}"
cmake --build "$build" --target uires_preview kbconfig >/dev/null
preview="$build/tools/preview/uires_preview"
out=docs/images
mkdir -p "$out"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
fi
main=LAYOUT:XML_MAINWND
"$preview" --crop img_keyboard "$main" "$out/keyboard_normal.png"
# 0x2A is Backspace: the pointer rests on it and its tooltip shows the key's name.
"$preview" --crop img_keyboard --hover 0x2A "$main" "$out/keyboard_hover.png"
# W A S D, Space and the arrows carry assignments; one of them is labelled.
"$preview" --crop img_keyboard --mark 0x1A,0x04,0x16,0x07,0x2C,0x4F,0x50,0x51,0x52 \
  --label "0x2C=Combo attack" --hover 0x2C "$main" "$out/keyboard_marked.png"
"$preview" --samples LAYOUT:gallery "$out/gallery.png"
# The program reads config.xml beside itself: a copy of it chooses the language.
program_dir="$(mktemp -d)"
trap 'rm -rf "$program_dir"' EXIT
cp -r "$build/frontends/kbconfig/." "$program_dir/"
# Whatever a trial left in the build folder stays out; the test data's
# assignments show the keys the program plays beside the keyboard's own.
rm -f "$program_dir/macro.xml" "$program_dir/record.xml" "$program_dir/language" "$program_dir/on-close"
cp tests/data/keys/record.xml "$program_dir/record.xml"
"$program_dir/kbconfig" --simulated --screenshot "$out/main_en.png" >/dev/null
sed 's/language="en"/language="cn"/' data/config.xml >"$program_dir/config.xml"
"$program_dir/kbconfig" --simulated --screenshot "$out/main_cn.png" >/dev/null
# A set of key assignments for one application, chosen in the selector.
sets_dir="$(mktemp -d)"
cp -r "$build/frontends/kbconfig/." "$sets_dir/"
cp docs/samples/appsets.xml "$sets_dir/appsets.xml"
mkdir -p "$sets_dir/records"
cp docs/samples/Firefox.xml "$sets_dir/records/Firefox.xml"
"$sets_dir/kbconfig" --simulated --set Firefox --screenshot "$out/main_sets.png" >/dev/null
rm -rf "$sets_dir"
"$preview" --samples --lang cn --text "text_recording_keys=W,A,S,D" LAYOUT:macro "$out/macro_cn.png"
echo "screenshots written to $out"
