#!/bin/bash
# The guest's own program (the initramfs hands over to it, root being this
# machine's root, read-only over 9p): tmpfs where anything is written, the
# loopback as its one network, and on each file system of the kernel the
# file-system tests (tests/filesystems) built on the host: vfat (FAT32,
# mounted three ways) and exfat on loop images, an SMB 3 share that Samba
# serves and kernel cifs mounts, and NFSv4 that the kernel's server serves
# and its client mounts, both over 127.0.0.1. On the share the tests' other machine acts on the
# served folder itself. The findings go to the writable share "out": a
# report of a line per file system, each log, and the status; then the
# guest powers off, whatever ended it.
set -uo pipefail
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8
# From the kernel's command line, which tests/guest/run.sh writes.
repo=${mgx_repo:?no mgx_repo on the kernel command line}
build=${mgx_build:?no mgx_build on the kernel command line}
seeds=${mgx_seeds:?no mgx_seeds on the kernel command line}

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 out /mnt
out=/mnt
exec > "$out/guest.log" 2>&1
status_written=
finish() {
    [ -n "$status_written" ] || echo 1 > "$out/status"
    exec > /dev/console 2>&1
    sync
    umount "$out"
    echo o > /proc/sysrq-trigger
    sleep 10
}
trap finish EXIT
# Where anything is written, a tmpfs; the machine's root stays reachable at
# /run/host, so that a checkout under one of these places (a clone in /tmp)
# is bound back at its own path, where the tests built there look for it.
mount -t tmpfs tmpfs /run
mkdir -p /run/host
mount --bind / /run/host
for place in /tmp /var/lib/samba /var/cache/samba /var/log/samba /var/lib/nfs; do
    mount -t tmpfs tmpfs "$place"
done
if [ ! -d "$repo/tests/guest" ]; then
    mkdir -p "$repo"
    mount --bind "/run/host$repo" "$repo"
fi
ip link set lo up
modprobe loop

cd "$repo" || exit 1
tests_binary="$repo/$build/tests/filesystem_tests"
export MGXRENAME_FS_SEEDS=$seeds
# shellcheck source=tests/filesystems/probes.sh
source tests/filesystems/probes.sh
failed=()
summary=()
tests_running=

# How a no-replace rename is made here: renameat2 with RENAME_NOREPLACE
# (316 on x86-64, as the guest is), or else a hard link, as the tool
# falls back to.
rename_kind() {  # rename_kind <folder>
    local kind
    echo probe > "$1/rename-probe"
    kind=$(cd "$1" && perl -e 'my ($from, $to) = ("rename-probe", "renamed-probe"); print syscall(316, -100, $from, -100, $to, 1) == 0 ? "renameat2" : "$!"')
    if [ "$kind" = renameat2 ]; then
        rm -f "$1/renamed-probe"
        echo "renameat2 no-replace"
    elif ln "$1/rename-probe" "$1/linked-probe" 2> /dev/null; then
        rm -f "$1/rename-probe" "$1/linked-probe"
        echo "no renameat2 no-replace ($kind), a hard link and an unlink"
    else
        rm -f "$1/rename-probe"
        echo "neither renameat2 no-replace ($kind) nor hard links"
    fi
}

# Whether a long name answers to a short (8.3) name of its own, and in
# which letter case: the short name is kept in upper case.
short_names() {  # short_names <folder>
    echo probe > "$1/rec_20241103_201512.mgx"
    if [ ! -e "$1/REC_20~1.MGX" ]; then
        echo "no short names"
    elif [ -e "$1/rec_20~1.mgx" ]; then
        echo "a long name answers to its short name"
    else
        echo "a long name answers to its short name in upper case alone"
    fi
    rm -f "$1/rec_20241103_201512.mgx"
}

# The options of the folder's mount that decide how names are spelt and
# compared (FAT's and exFAT's), as the kernel lists them: "names as
# <options>; ", or nothing where it lists none.
name_options() {  # name_options <folder>
    local option listed kept=
    IFS=, read -ra listed <<< "$(findmnt -n -o OPTIONS -T "$1")"
    for option in "${listed[@]}"; do
        case $option in
            codepage=* | iocharset=* | utf8 | shortname=*) kept+=${kept:+,}$option ;;
        esac
    done
    [ -z "$kept" ] || echo "names as $kept; "
}

# Each file system: its label, the name of its logs (guest-<name>.log),
# a folder on it to test in, what README's table says it does (a pattern
# of what is found here), and what the tests are told of it: for a share,
# MGXRENAME_FS_SERVED, the same folder where the server keeps it. A file
# system that does otherwise than the table says fails as one where the
# tool differs from the plain model.
try_folder() {  # try_folder <label> <log name> <folder> <found, as a pattern> [NAME=value...]
    local label=$1 log_name=$2 folder=$3 promised=$4 found
    shift 4
    echo "-- $label (at $SECONDS s)"
    mkdir -p "$folder"
    found="$(name_options "$folder")renames: $(rename_kind "$folder"); letter case $(letter_case "$folder"); $(short_names "$folder"); timestamps $(timestamp_step "$folder")"
    echo "$found"
    # shellcheck disable=SC2053 # the promise is a pattern
    if [[ $found != $promised ]]; then
        failed+=("$label")
        summary+=("$label: DIFFERS from README's table: found \"$found\", the table says \"$promised\"")
    fi
    echo "probed (at $SECONDS s)"
    test_folder "$label" "$folder" "$out/guest-$log_name.log" "$found" "$@"
    player_names "$label" "$log_name" "$folder"
}

# Players' names as characters: the end-to-end cases of the locales' code
# pages, run with their folders on the file system, as the Windows build
# names the games.
player_names() {  # player_names <label> <log name> <folder>
    local log="$out/guest-$2-names.log" skipped
    if TMPDIR="$3" "$repo/$build/tests/e2e_tests" --gtest_filter='Locales/PlayerNames.*' --gtest_brief=1 > "$log" 2>&1 &&
       grep -q '^\[==========\] [1-9][0-9]* tests\? from' "$log"; then
        # Brief, the tests count the skipped cases in one line: "[  SKIPPED ] 2 tests."
        skipped=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\?\.$/\1/p' "$log")
        if [ -n "$skipped" ]; then
            summary+=("skipped: $1: players' names, some locales missing ($skipped cases; .ci/run makes them)")
        else
            summary+=("$1: players' names as the locales' characters, as the Windows build gives them")
        fi
    else
        grep -E 'Failure|Expected|Which is|^\[  FAILED|^\[==========\] 0 tests' "$log" | head -n 24 || true
        failed+=("$1 names")
        summary+=("$1: players' names DIFFER from the Windows build's (the whole output: $log)")
    fi
}

# What README's table says, as patterns of what try_folder finds: the
# timestamps of a network file system are those of the server's, whose
# clock ticks at the kernel's rate here.
CASE_IGNORED="letter case ignored, names kept as written"
PROMISED_VFAT="names as codepage=437,iocharset=ascii,shortname=mixed,utf8; renames: renameat2 no-replace; letter case ignored for ASCII letters alone, names kept as written; a long name answers to its short name; timestamps 2 s"
PROMISED_VFAT_UTF8="names as codepage=437,iocharset=utf8,shortname=mixed,utf8; renames: renameat2 no-replace; letter case kept apart; a long name answers to its short name in upper case alone; timestamps 2 s"
PROMISED_EXFAT="names as iocharset=utf8; renames: renameat2 no-replace; $CASE_IGNORED; no short names; timestamps 10 ms"
PROMISED_CIFS="renames: renameat2 no-replace; $CASE_IGNORED; no short names; timestamps *[mun]s"
PROMISED_NFS4="renames: no renameat2 no-replace (Invalid argument), a hard link and an unlink; letter case kept apart; no short names; timestamps *[mun]s"

not_started() {  # not_started <label> <why>
    echo "skipped: $1: $2"
    summary+=("skipped: $1: $2")
}

# A file system made on an image /tmp/<name>.img and mounted at
# /tmp/<name> through a loop device, which its unmount detaches.
loop_image() {  # loop_image <name> <type> <size> <mount options, or ""> <mkfs command...>
    local name=$1 type=$2 size=$3 options=$4
    shift 4
    truncate -s "$size" "/tmp/$name.img"
    "$@" "/tmp/$name.img" > "/tmp/$name.mkfs.log" 2>&1 || { cat "/tmp/$name.mkfs.log"; return 1; }
    mkdir -p "/tmp/$name"
    mount -t "$type" -o "loop${options:+,$options}" "/tmp/$name.img" "/tmp/$name"
}

drop_image() {  # drop_image <name>: unmounts what loop_image made and removes its image
    umount "/tmp/$1" && rm -f "/tmp/$1.img"
}

# A USB stick's FAT32 under kernel vfat, mounted as each kind of user
# mounts it: with the options that a desktop's automounter gives it
# (udisks2's for vfat, besides the user's own uid and gid), with none (a
# shell's mount, an fstab line of defaults), and with iocharset=utf8, as
# fstab lines and guides often have it. Without an iocharset the kernel
# takes the one it was built with (Debian's: ascii), which folds ASCII
# letters alone; its UTF-8 table folds none, so that under iocharset=utf8
# letter case is told apart (the kernel says so as it mounts). The rest
# of the arguments are set in the tests' environment.
vfat_row() {  # vfat_row <label> <log name> <found, as a pattern> <mount options, or ""> [NAME=value...]
    local label=$1 log_name=$2 promised=$3 options=$4
    shift 4
    if loop_image vfat vfat 128M "$options" mkfs.vfat -F 32 -s 1; then
        try_folder "$label" "$log_name" /tmp/vfat/work "$promised" "$@"
        drop_image vfat
    else
        not_started "$label" "the kernel's vfat could not be made or mounted (its messages in $build/guest.log)"
    fi
}

# The NFS server first: its grace period, in which no file is opened, runs
# out while the other file systems are tried.
nfs_started=
mkdir -p /tmp/nfs/served /tmp/nfs/client /var/lib/nfs/v4recovery
: > /var/lib/nfs/etab
: > /var/lib/nfs/rmtab
if modprobe nfsd && mount -t nfsd nfsd /proc/fs/nfsd &&
   exportfs -o rw,no_root_squash,insecure,no_subtree_check,fsid=0 127.0.0.1:/tmp/nfs/served &&
   rpc.mountd -N 3 && rpc.nfsd -N 3 -H 127.0.0.1 --grace-time 10 --lease-time 10 1; then
    nfs_started=$SECONDS
fi

# The Windows build is not run here under Wine: under emulation a start of
# Wine took 52 to 56 s, and 114 s with the prefix it makes at the first,
# where the drawn folders alone start the tool two dozen times.
# Under the desktop's flush, each close of a file opened for writing
# waits a tenth of a second, which the tests' own writing of games meets
# at every file: there the 300 games rewritten while the output is blocked
# (100 s under emulation) are not tried, and two folders of each kind are
# drawn (15 s each). The mount with no options spells and compares names
# under the same options (PROMISED_VFAT holds both to them) and runs all.
desktop="shortname=mixed,utf8=1,showexec,flush"
vfat_row "vfat ($desktop)" vfat "$PROMISED_VFAT" "$desktop" \
    MGXRENAME_FS_SEEDS=$((seeds < 2 ? seeds : 2)) GTEST_FILTER='-*OutputIsBlocked*'
summary+=("skipped: vfat ($desktop): the output blocked, and the drawn folders past 2 of each kind (flush holds each close of a file written a tenth of a second: tests/guest/guest.sh)")
vfat_row "vfat (no options)" vfat-plain "$PROMISED_VFAT" ""
vfat_row "vfat (iocharset=utf8)" vfat-utf8 "$PROMISED_VFAT_UTF8" iocharset=utf8
summary+=("skipped: vfat: the Windows build under Wine (a minute a start under emulation: tests/guest/guest.sh)")
if loop_image exfat exfat 64M "" mkfs.exfat; then
    try_folder exfat exfat /tmp/exfat/work "$PROMISED_EXFAT"
    drop_image exfat
else
    not_started exfat "the kernel's exfat could not be made or mounted (its messages in $build/guest.log)"
fi

# Samba on the loopback alone, with its defaults for letter case and short
# names, its state on tmpfs; the guest's root is the one user.
mkdir -p /tmp/smb/served /tmp/smb/client /tmp/smb/private /tmp/smb/lock /tmp/smb/state /tmp/smb/cache /run/samba
cat > /tmp/smb/smb.conf <<CONF
[global]
    interfaces = lo
    bind interfaces only = yes
    smb ports = 445
    disable netbios = yes
    map to guest = Bad User
    load printers = no
    printcap name = /dev/null
    log file = /tmp/smb/log
    private dir = /tmp/smb/private
    lock directory = /tmp/smb/lock
    state directory = /tmp/smb/state
    cache directory = /tmp/smb/cache
    pid directory = /run/samba
    ncalrpc dir = /run/samba/ncalrpc
[share]
    path = /tmp/smb/served
    read only = no
    guest ok = yes
    guest only = yes
    force user = root
CONF
smb_mounted=
if smbd -D -s /tmp/smb/smb.conf; then
    for _ in {1..50}; do
        if mount -t cifs //127.0.0.1/share /tmp/smb/client -o guest,vers=3.0 2> /tmp/smb/mount.log; then
            smb_mounted=1
            break
        fi
        sleep 0.2
    done
fi
# On the share, the drawn folders are compared on a mount that keeps no
# attributes (actimeo=0): with the client's default second of them, a test
# of a name may still find a spelling that a rename of the plain model
# moved away a moment before, so the model's own choices would depend on
# timing, where a no-replace rename always asks the server. Every test of
# a name is then a round trip, so four folders of each kind are drawn
# there (seed 3 is one that the cache misled). The fixed folders and the
# other machine are tried on the default mount. The 300
# games rewritten while the output is blocked are not tried: minutes at an
# SMB round trip each under emulation.
if [ -n "$smb_mounted" ]; then
    try_folder cifs cifs /tmp/smb/client/work "$PROMISED_CIFS" MGXRENAME_FS_SERVED=/tmp/smb/served/work MGXRENAME_FS_NAMES_CACHED=1 \
        GTEST_FILTER='-*DrawnFolders*:*OutputIsBlocked*'
    umount /tmp/smb/client
    if mount -t cifs //127.0.0.1/share /tmp/smb/client -o guest,vers=3.0,actimeo=0; then
        echo "-- cifs, actimeo=0 (at $SECONDS s)"
        test_folder "cifs, actimeo=0" /tmp/smb/client/work "$out/guest-cifs-uncached.log" "the drawn folders" \
            MGXRENAME_FS_SERVED=/tmp/smb/served/work MGXRENAME_FS_SEEDS=$((seeds < 4 ? seeds : 4)) GTEST_FILTER='*DrawnFolders*'
        umount /tmp/smb/client
    else
        failed+=("cifs, actimeo=0")
        summary+=("cifs, actimeo=0: the share could not be mounted again")
    fi
    summary+=("skipped: cifs: the output blocked (300 games rewritten take minutes: tests/guest/guest.sh)")
else
    cat /tmp/smb/mount.log /tmp/smb/log* 2> /dev/null
    not_started cifs "Samba's share could not be served or mounted (its messages in $build/guest.log)"
fi

if [ -n "$nfs_started" ]; then
    # The rest of the grace period, in which opens are refused.
    (( SECONDS - nfs_started < 12 )) && sleep $(( 12 - (SECONDS - nfs_started) ))
    if mount -t nfs4 -o vers=4.2 127.0.0.1:/ /tmp/nfs/client; then
        try_folder nfs4 nfs4 /tmp/nfs/client/work "$PROMISED_NFS4" MGXRENAME_FS_SERVED=/tmp/nfs/served/work
        umount /tmp/nfs/client
    else
        not_started nfs4 "the NFSv4 export could not be mounted (its messages in $build/guest.log)"
    fi
else
    not_started nfs4 "the kernel's NFS server did not start (its messages in $build/guest.log)"
fi

echo "-- done (at $SECONDS s)"
{
    echo "== file systems of kernel $(uname -r) tried in the guest"
    printf '%s\n' "${summary[@]}"
} > "$out/report"
echo $(( ${#failed[@]} > 0 )) > "$out/status"
status_written=1
