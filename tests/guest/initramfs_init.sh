#!/bin/sh
# The first program of the guest, in its initramfs (busybox): loads the
# modules of the shared root (virtio, 9p, listed in /modules in the order
# loaded), mounts the host's root read-only over 9p and hands over to the
# guest's script in the repository, whose path the kernel's command line
# gives as mgx_repo. Any failure powers the guest off at once.
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs dev /dev
give_up() {
    echo "mgx-guest: $1" > /dev/console
    /bin/busybox poweroff -f
}
while read -r module; do
    /bin/busybox insmod "/lib/$module" || give_up "cannot load $module"
done < /modules
/bin/busybox mkdir -p /host
/bin/busybox mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=262144 host /host ||
    give_up "cannot mount the host's root over 9p"
/bin/busybox umount /dev
/bin/busybox umount /proc
[ -n "${mgx_repo:-}" ] || give_up "no mgx_repo on the kernel command line"
exec /bin/busybox switch_root /host /bin/bash "$mgx_repo/tests/guest/guest.sh"
