#!/bin/sh
# Runs the real Linux HID layer against a keyboard made through uhid, and the
# companion service kbconfig-keyd with the engine holding its filter, in a
# virtual machine with Debian's generic kernel (this machine's own kernel has
# no uhid and no uinput). The guest runs tests/vm's programs and prints its result as its
# last line; this script's exit status is that result.
#
#   scripts/vm-test.sh            the end-to-end test (dev build)
#   scripts/vm-test.sh --bench    the figures instead (optimised build in
#                                 build/vm-bench: the release preset builds
#                                 no tests)
#
# The kernel is fetched and unpacked once into $KBCONFIG_VM_CACHE
# (default /var/cache/kbconfig-vm, about 440 MB), never into the tree.
set -eu
cd "$(dirname "$0")/.."
ROOT_DIR=$(pwd)

MODE=test
PRESET=dev
case "${1:-}" in
  "") ;;
  --bench) MODE=bench ;;
  *) echo "usage: $0 [--bench]" >&2; exit 2 ;;
esac
CACHE="${KBCONFIG_VM_CACHE:-/var/cache/kbconfig-vm}"
# TCG is slow, the more so with both cores busy; a normal run takes well
# under a minute.
TIMEOUT="${KBCONFIG_VM_TIMEOUT:-300}"
# KBCONFIG_VM_FILTER runs only the guest's tests that match it (a GoogleTest
# filter), for work on one part.
FILTER=""
[ -n "${KBCONFIG_VM_FILTER:-}" ] && FILTER="--gtest_filter=$KBCONFIG_VM_FILTER"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

scripts/install-deps.sh
VM_PACKAGES="qemu-system-x86 busybox-static cpio kmod xz-utils"
# shellcheck disable=SC2086
scripts/apt-install.sh $VM_PACKAGES

# --- The kernel, once: unpacked (installing it would run boot hooks), its
# module index made, and an uncompressed vmlinux (decompressing in the guest
# costs seconds under TCG).
prepare_kernel() {
  $SUDO mkdir -p "$CACHE"
  $SUDO chown "$(id -u)" "$CACHE"
  work=$(mktemp -d)
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$package" ] || { echo "vm-test: no linux-image-amd64 package known to apt" >&2; exit 1; }
  (cd "$work" && apt-get download "$package" 2>/dev/null)
  rm -rf "$CACHE/root"
  mkdir -p "$CACHE/root"
  dpkg-deb -x "$work"/*.deb "$CACHE/root"
  rm -rf "$work"
  version=$(ls "$CACHE/root/lib/modules")
  depmod -b "$CACHE/root" "$version"
  vmlinuz="$CACHE/root/boot/vmlinuz-$version"
  # The compressed kernel sits somewhere inside the boot image: try each
  # place where a compressed stream starts until one gives an ELF file.
  for tool in "xz -dc" "gzip -dc" "zstd -dcq"; do
    case "$tool" in
      xz*) magic='\xfd7zXZ\x00' ;;
      gzip*) magic='\x1f\x8b\x08' ;;
      zstd*) magic='\x28\xb5\x2f\xfd' ;;
    esac
    for offset in $(LC_ALL=C grep -obUaP "$magic" "$vmlinuz" | cut -d: -f1); do
      tail -c +$((offset + 1)) "$vmlinuz" | $tool > "$CACHE/vmlinux.part" 2>/dev/null || true
      if [ "$(head -c 4 "$CACHE/vmlinux.part" | od -An -tx1 | tr -d ' ')" = "7f454c46" ]; then
        mv "$CACHE/vmlinux.part" "$CACHE/vmlinux"
        echo "$version" > "$CACHE/version"
        return 0
      fi
    done
  done
  rm -f "$CACHE/vmlinux.part"
  echo "vm-test: cannot find the kernel inside $vmlinuz" >&2
  exit 1
}
[ -f "$CACHE/vmlinux" ] && [ -f "$CACHE/version" ] || prepare_kernel
VERSION=$(cat "$CACHE/version")

# --- The programs under test, from the normal build.
if [ "$MODE" = bench ]; then
  BUILD=build/vm-bench
  [ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKB_BUILD_GUI=OFF -DKB_BUILD_BENCH=OFF > /dev/null
else
  BUILD="build/$PRESET"
  [ -f "$BUILD/build.ninja" ] || cmake --preset "$PRESET" > /dev/null
fi
GUEST_TEST=kb_vm_test
[ "$MODE" = bench ] && GUEST_TEST=kb_vm_bench
cmake --build "$BUILD" --target kbctl "$GUEST_TEST" kbconfig-keyd kb_vm_program

# --- The initramfs: busybox, the modules, the programs and every shared
# library they need (Debian has no static libudev), with the loader.
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
# The guest's root: other users must be able to enter it.
chmod 755 "$STAGE"
mkdir -p "$STAGE/bin" "$STAGE/kb/data" "$STAGE/modules" "$STAGE/usr/lib/locale" \
  "$STAGE/dev" "$STAGE/proc" "$STAGE/sys" "$STAGE/tmp" "$STAGE/etc"
cp /bin/busybox "$STAGE/bin/busybox"
cp "$BUILD/frontends/kbctl/kbctl" "$BUILD/tests/vm/$GUEST_TEST" \
  "$BUILD/frontends/kbconfig-keyd/kbconfig-keyd" "$BUILD/tests/vm/kb_vm_program" "$STAGE/kb/"
# Users for the companion service's peer checks: a stranger and a member of
# its group.
printf 'root:x:0:0::/:/bin/sh\nstranger:x:1000:1000::/tmp:/bin/sh\nmember:x:1001:1001::/tmp:/bin/sh\n' \
  > "$STAGE/etc/passwd"
printf 'root:x:0:\nkbconfig:x:900:member\n' > "$STAGE/etc/group"
cp data/config.xml "$STAGE/kb/data/"
# The programs read device strings as UTF-8 whatever the guest's locale.
cp -r /usr/lib/locale/C.utf8 "$STAGE/usr/lib/locale/"
for binary in "$STAGE"/kb/*; do
  [ -f "$binary" ] || continue
  ldd "$binary" | awk '/=> \// {print $3} /^\t\/lib/ {print $1}' | while read -r lib; do
    mkdir -p "$STAGE$(dirname "$lib")"
    cp -L "$lib" "$STAGE$lib"
  done
done
: > "$STAGE/modules/order"
modprobe -d "$CACHE/root" -S "$VERSION" --show-depends -a hid-generic uhid evdev uinput |
  awk '$1 == "insmod" {print $2}' | while read -r module; do
    name=$(basename "$module")
    grep -qx "$name" "$STAGE/modules/order" && continue
    cp "$module" "$STAGE/modules/$name"
    echo "$name" >> "$STAGE/modules/order"
  done
cat > "$STAGE/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmp /tmp
for m in \$(cat /modules/order); do insmod /modules/\$m || echo "kbvm: cannot load \$m"; done
mkdir -m 700 /tmp/run
export XDG_RUNTIME_DIR=/tmp/run KBVM_KBCTL=/kb/kbctl KBVM_DATA=/kb/data
export KBVM_KEYD=/kb/kbconfig-keyd KBVM_PROGRAM=/kb/kb_vm_program
cd /tmp
if [ "$MODE" = bench ]; then /kb/kb_vm_bench; else /kb/kb_vm_test --gtest_brief=1 $FILTER; fi
rc=\$?
# Nothing of the kernel's may follow the result line.
echo 0 > /proc/sys/kernel/printk
echo "KBVM-RESULT \$rc"
poweroff -f
EOF
chmod +x "$STAGE/init"
(cd "$STAGE" && find . | cpio -o -H newc --quiet) > "$CACHE/initramfs-$MODE.cpio"

# --- The run.
LOG="$ROOT_DIR/$BUILD/vm-$MODE.log"
status=0
timeout "$TIMEOUT" qemu-system-x86_64 -accel tcg -m 512 -smp 1 -nographic -no-reboot -net none \
  -kernel "$CACHE/vmlinux" -initrd "$CACHE/initramfs-$MODE.cpio" \
  -append "console=ttyS0 quiet panic=-1 oops=panic" < /dev/null > "$LOG" 2>&1 || status=$?
tr -d '\r' < "$LOG" | grep -v '^KBVM-RESULT' || true
last=$(tr -d '\r' < "$LOG" | grep -v '^[[:space:]]*$' | tail -n 1)
case "$last" in
  "KBVM-RESULT 0") echo "vm-test: passed"; exit 0 ;;
  KBVM-RESULT*) echo "vm-test: the guest's tests failed (${last#KBVM-RESULT })" >&2; exit 1 ;;
  *) echo "vm-test: the guest gave no result (qemu status $status; log $LOG)" >&2; exit 1 ;;
esac
