#!/usr/bin/env bash
# The tool on the file systems of the distribution's own kernel, in a QEMU
# guest: kernel vfat (FAT32) and exfat on loop images, an SMB 3 share
# (Samba in the guest, kernel cifs) and NFSv4 (the kernel's server in the
# guest), each served and mounted over the guest's loopback alone. The
# guest boots Debian's kernel (package linux-image-amd64) with an initramfs
# made here of busybox and the modules of the 9p root, and runs with this
# machine's root shared read-only: it builds nothing, the executables and
# tests built here under the build directory are what it runs
# (tests/guest/guest.sh). Its findings and logs come back through a second,
# writable share. The guest has no network device, and it is always taken
# down: it powers itself off when done, and QEMU is killed at a time limit
# or when this script ends. What cannot start here (no QEMU, no kernel, no
# busybox) is skipped with the reason.
# Usage: tests/guest/run.sh [build directory, default build/dev]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/dev}
repo=$PWD

# The kernel: the newest of Debian's images whose modules are installed.
kernel_release() {
    local image release
    # shellcheck disable=SC2012 # version order; the names are Debian's
    for image in $(ls -v /boot/vmlinuz-* 2> /dev/null | tac); do
        release=${image#/boot/vmlinuz-}
        if [ -d "/lib/modules/$release" ]; then
            echo "$release"
            return
        fi
    done
}

[ "$(uname -m)" = x86_64 ] ||
    { echo "skipped: the guest runs this machine's root, which is not x86-64 here (an x86-64 machine)"; exit 0; }
command -v qemu-system-x86_64 > /dev/null ||
    { echo "skipped: no QEMU (Debian package qemu-system-x86)"; exit 0; }
release=$(kernel_release)
[ -n "$release" ] || { echo "skipped: no kernel image with its modules in /boot (Debian package linux-image-amd64)"; exit 0; }
command -v file > /dev/null || { echo "skipped: no file to tell a static busybox (Debian package file)"; exit 0; }
if [ ! -x /bin/busybox ] || ! file -L /bin/busybox | grep -q 'statically linked'; then
    echo "skipped: no statically linked busybox for the guest's initramfs (Debian package busybox-static)"
    exit 0
fi
command -v cpio > /dev/null || { echo "skipped: no cpio to make the initramfs (Debian package cpio)"; exit 0; }
modules=$(modprobe --show-depends -S "$release" -a virtio_pci 9pnet_virtio 9p 2> /dev/null |
              awk '$1 == "insmod" && !seen[$2]++ { print $2 }') || true
if [ -z "$modules" ]; then
    echo "skipped: kernel $release has no 9p and virtio modules to share the root with the guest (Debian package linux-image-amd64)"
    exit 0
fi

# What the guest runs: the file-system tests and the end-to-end cases of
# players' names (tests/guest/guest.sh), with the tool they start.
cmake --build "$build" --target mgxrename filesystem_tests e2e_tests > /dev/null

work=$(mktemp -d /tmp/mgxrename-guest.XXXXXX)
qemu_pid=
# shellcheck disable=SC2317 # run by the trap
clean_up() {
    if [ -n "$qemu_pid" ]; then
        kill "$qemu_pid" 2> /dev/null || true
        wait "$qemu_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap clean_up EXIT
trap 'exit 130' INT TERM

# The initramfs: busybox, the modules in the order loaded, and the first
# program.
root="$work/initramfs"
mkdir -p "$root/bin" "$root/lib" "$root/proc" "$root/dev"
cp /bin/busybox "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
: > "$root/modules"
for module in $modules; do
    cp "$module" "$root/lib/"
    basename "$module" >> "$root/modules"
done
cp tests/guest/initramfs_init.sh "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet) > "$work/initramfs.cpio"

# The guest's findings: each line of a file system's summary, its logs,
# and the status it ended with.
out="$work/out"
mkdir "$out"
cores=$(nproc)
(( cores > 4 )) && cores=4
# Emulated, the guest runs some eight times slower than this machine: six
# drawn folders of each kind keep the run to a few minutes.
seeds=${MGXRENAME_GUEST_SEEDS:-6}
limit=${MGXRENAME_GUEST_SECONDS:-600}
echo "kernel $release, $cores processors under TCG, $seeds drawn folders of each kind"
start=$SECONDS
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
    -accel tcg -smp "$cores" -m 2048 -nodefaults -no-reboot -display none -nic none \
    -serial "file:$out/console.log" \
    -kernel "/boot/vmlinuz-$release" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 quiet panic=-1 mgx_repo=$repo mgx_build=$build mgx_seeds=$seeds" \
    -fsdev local,id=root,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=root,mount_tag=host \
    -fsdev local,id=out,path="$out",security_model=none \
    -device virtio-9p-pci,fsdev=out,mount_tag=out &
qemu_pid=$!
status=0
wait "$qemu_pid" || status=$?
qemu_pid=
echo "the guest ran $((SECONDS - start)) s"
cp "$out"/*.log "$build/" 2> /dev/null || true
if [ ! -f "$out/status" ]; then
    [ "$status" = 124 ] && echo "the guest did not finish within $limit s" >&2
    echo "the guest ended without its findings (QEMU status $status); its console:" >&2
    tail -n 40 "$out/console.log" >&2 || true
    exit 1
fi
cat "$out/report"
exit "$(< "$out/status")"
