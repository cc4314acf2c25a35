#!/usr/bin/env bash
# Runs COMMAND inside the system folder ROOT (a Debian root made by
# scripts/debian13-root.sh), in a mount namespace of its own: /proc, /sys, /dev and the
# host's /tmp mounted inside, so that a runtime folder, bus socket, X11 socket or test
# folder under /tmp has the same path inside and out and programs of the host reach the
# ones started here. Everything mounted goes away with the command. Needs root.
#   tests/support/in-root.sh ROOT COMMAND [ARGS...]
set -euo pipefail
root=$1
shift
exec unshare --mount --propagation private -- bash -c '
  set -e
  root=$1; shift
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --rbind /tmp "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  exec chroot "$root" "$@"' in-root "$root" "$@"
