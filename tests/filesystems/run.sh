#!/usr/bin/env bash
# The tool on real file systems, each made here on a loop image of its own:
# ext4 with one-second timestamps (128-byte inodes), NTFS through ntfs-3g
# (letter case kept apart) and through lowntfs-3g with ignore_case, exFAT
# through exfat-fuse, XFS and Btrfs. On each, the file-system tests hold the
# executable and the directory walk to the plain model (filesystem_test.cpp,
# blocked_output_test.cpp), and what the file system does is shown: how it
# takes letter case, the timestamp step seen, and whether the tool's renames
# happen. Every mount is unmounted and every loop device detached when the
# script ends, whatever ends it. A file system that this machine cannot make
# or mount is skipped with the reason. Needs root.
# Usage: tests/filesystems/run.sh [build directory, default build/dev]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/dev}

if [ "$(id -u)" != 0 ]; then
    echo "skipped: making and mounting file systems needs root (run it as root)"
    exit 0
fi
if [ ! -e /dev/loop-control ] || ! command -v losetup > /dev/null; then
    echo "skipped: no loop devices (/dev/loop-control, and losetup of Debian package util-linux)"
    exit 0
fi

cmake --build "$build" --target filesystem_tests > /dev/null
tests_binary="$PWD/$build/tests/filesystem_tests"

work=$(mktemp -d /tmp/mgxrename-fs.XXXXXX)
mounts=()   # mount points, in the order mounted
devices=()  # loop devices, in the order attached
tests_running=  # the process id of the file-system tests while they run

# A FUSE daemon may hold its device a moment after the unmount.
detach() {  # detach <loop device>
    local tries
    for (( tries = 0; tries < 50; ++tries )); do
        if losetup -d "$1" 2> /dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "could not detach $1" >&2
    return 1
}

clean_up() {
    local i
    # Tests still running when the script is ended stop first, so that
    # nothing holds the mounts.
    if [ -n "$tests_running" ]; then
        kill "$tests_running" 2> /dev/null || true
        wait "$tests_running" 2> /dev/null || true
    fi
    for (( i = ${#mounts[@]} - 1; i >= 0; --i )); do
        if mountpoint -q "${mounts[i]}"; then
            umount "${mounts[i]}" || umount -l "${mounts[i]}" || echo "could not unmount ${mounts[i]}" >&2
        fi
    done
    for (( i = ${#devices[@]} - 1; i >= 0; --i )); do
        detach "${devices[i]}" || true
    done
    rm -rf "$work"
}
trap clean_up EXIT

# shellcheck source=tests/filesystems/probes.sh
source tests/filesystems/probes.sh

# Each file system: what it needs, how it is made on a device, how mounted.
needs_kernel() {  # needs_kernel <file system>: whether the kernel has it (loaded now if need be)
    grep -qw "$1" /proc/filesystems || { modprobe "$1" 2> /dev/null && grep -qw "$1" /proc/filesystems; }
}
needs_fuse() {
    [ -e /dev/fuse ] && needs_kernel fuse
}

make_ext4_1s() { mkfs.ext4 -q -F -I 128 "$1"; }
mount_ext4_1s() { mount -t ext4 "$1" "$2"; }
make_ntfs_3g() { mkntfs -F -Q -q "$1"; }
mount_ntfs_3g() { ntfs-3g "$1" "$2"; }
make_lowntfs_3g_ignore_case() { mkntfs -F -Q -q "$1"; }
mount_lowntfs_3g_ignore_case() { lowntfs-3g -o ignore_case "$1" "$2"; }
make_exfat_fuse() { mkfs.exfat "$1"; }
mount_exfat_fuse() { mount.exfat-fuse "$1" "$2" > /dev/null; }
make_xfs() { mkfs.xfs -q -f "$1"; }
mount_xfs() { mount -t xfs "$1" "$2"; }
make_btrfs() { mkfs.btrfs -q -f "$1"; }
mount_btrfs() { mount -t btrfs "$1" "$2"; }

# The Debian package that holds a tool of the file systems.
package_of() {  # package_of <tool>
    case $1 in
        mkfs.ext4) echo e2fsprogs ;;
        mkntfs | ntfs-3g | lowntfs-3g) echo ntfs-3g ;;
        mkfs.exfat) echo exfatprogs ;;
        mount.exfat-fuse) echo exfat-fuse ;;
        mkfs.xfs) echo xfsprogs ;;
        mkfs.btrfs) echo btrfs-progs ;;
    esac
}

NO_FUSE="no FUSE (/dev/fuse, and Debian package fuse3)"

# Why the file system cannot be tried here, and what would let it; nothing
# when it can.
missing() {  # missing <label>
    local tool
    case $1 in
        ext4_1s) needs_kernel ext4 || { echo "the kernel has no ext4 (its module ext4)"; return; }; set -- mkfs.ext4 ;;
        ntfs_3g) needs_fuse || { echo "$NO_FUSE"; return; }; set -- mkntfs ntfs-3g ;;
        lowntfs_3g_ignore_case) needs_fuse || { echo "$NO_FUSE"; return; }; set -- mkntfs lowntfs-3g ;;
        exfat_fuse) needs_fuse || { echo "$NO_FUSE"; return; }; set -- mkfs.exfat mount.exfat-fuse ;;
        xfs) needs_kernel xfs || { echo "the kernel has no XFS (its module xfs)"; return; }; set -- mkfs.xfs ;;
        btrfs) needs_kernel btrfs || { echo "the kernel has no Btrfs (its module btrfs)"; return; }; set -- mkfs.btrfs ;;
    esac
    for tool in "$@"; do
        command -v "$tool" > /dev/null || { echo "no $tool (Debian package $(package_of "$tool"))"; return; }
    done
}

failed=()
summary=()
# A file system that cannot be tried: "skipped: <label>: <reason> (<remedy>)",
# here and in the summary.
skipped() {  # skipped <label: reason (remedy)>
    echo "skipped: $1"
    summary+=("skipped: $1")
}

try_file_system() {  # try_file_system <label> <image size>
    local label=$1 reason dev folder
    echo "-- $label"
    reason=$(missing "$label")
    if [ -n "$reason" ]; then
        skipped "$label: $reason"
        return
    fi
    truncate -s "$2" "$work/$label.img"
    if ! dev=$(losetup -f --show "$work/$label.img" 2>&1); then
        skipped "$label: no loop device could be attached: $dev (a free loop device)"
        return
    fi
    devices+=("$dev")
    if ! "make_$label" "$dev" > "$work/$label.log" 2>&1; then
        cat "$work/$label.log"
        skipped "$label: making it failed (its messages above)"
        return
    fi
    mkdir "$work/$label"
    mounts+=("$work/$label")
    if ! "mount_$label" "$dev" "$work/$label"; then
        skipped "$label: mounting it failed (its messages above)"
        return
    fi
    folder="$work/$label/work"
    mkdir "$folder"
    local case_seen step_seen
    case_seen=$(letter_case "$folder")
    step_seen=$(timestamp_step "$folder")
    echo "letter case: $case_seen; timestamp step seen: $step_seen"
    test_folder "$label" "$folder" "$PWD/$build/filesystems-$label.log" \
        "letter case $case_seen; timestamps $step_seen"
    umount "$work/$label"
}

try_file_system ext4_1s 64M
try_file_system ntfs_3g 64M
try_file_system lowntfs_3g_ignore_case 64M
try_file_system exfat_fuse 64M
try_file_system xfs 320M
try_file_system btrfs 256M

echo "== file systems tried"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "the tool differs from the plain model on: ${failed[*]}" >&2
    exit 1
fi
