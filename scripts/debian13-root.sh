#!/usr/bin/env bash
# Builds (once) and caches a Debian 13 root holding the newer desktops the
# desktop tests run against: GNOME Shell / mutter 48 and KWin 6 with their
# portals. The Murmelo under test is built on the host; only the compositors
# run inside the root (see tests/support/chroot-desktop.sh).
#   scripts/debian13-root.sh          build the root if it is missing, print its path
#   scripts/debian13-root.sh --check  exit 0 if a complete root of today's list is cached
# MURMELO_DEBIAN13_ROOT overrides the cache folder.
# The archive is the one apt on this machine is configured with, read at run time.
set -euo pipefail

root=${MURMELO_DEBIAN13_ROOT:-/var/cache/murmelo/debian13-root}
stamp="$root/.murmelo-root-complete"
suite=trixie

packages=(
  dbus dbus-user-session xwayland wayland-utils wl-clipboard foot xterm
  # GNOME 48: the shell (its extensions) on mutter, and the portal's GNOME backend
  gnome-shell mutter xdg-desktop-portal xdg-desktop-portal-gnome
  # Plasma 6: KWin with its fake input, and the portal's KDE backend
  # (the KDE backend aborts without Qt's Wayland platform)
  kwin-wayland xdg-desktop-portal-kde qt6-wayland
)
# The stamp names what the root holds: a root made for another list is made again.
want="$suite ${packages[*]}"

complete() { [[ -f "$stamp" && $(cat "$stamp") == "$want" ]]; }
if [[ "${1:-}" == "--check" ]]; then
  complete && exit 0 || exit 1
fi
if complete; then
  echo "$root"
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "debian13-root: needs root (debootstrap, chroot)" >&2
  exit 1
fi

# The Debian archive apt already uses here; never a name written in this file.
mirror=$(apt-get indextargets --format '$(SITE) $(COMPONENT) $(RELEASE)' 2>/dev/null |
  awk '$2 == "main" && $3 !~ /-security$/ { print $1; exit }')
if [[ -z "$mirror" ]]; then
  echo "debian13-root: no Debian archive found in apt's configuration" >&2
  exit 1
fi

work="$root.partial"
# A root's folders are never mounted outside a namespace of their own (below); staying on
# one file system is a second guard for a partial root of an older run.
rm -rf --one-file-system "$work"
mkdir -p "$(dirname "$root")"
start=$(date +%s)
debootstrap --variant=minbase --components=main \
  --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
  "$suite" "$work" "$mirror" >&2

# The package installs run in a mount namespace of their own: /proc, /sys and /dev mounted
# inside the root vanish with it, however the run ends, and no later `rm` can reach them.
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' \
  >"$work/etc/apt/apt.conf.d/90murmelo"
# Services are never started inside the root.
printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
chmod +x "$work/usr/sbin/policy-rc.d"
unshare --mount --propagation private -- bash -c '
  set -e
  work=$1; shift
  mount -t proc proc "$work/proc"
  mount --rbind /sys "$work/sys"
  mount --rbind /dev "$work/dev"
  export DEBIAN_FRONTEND=noninteractive
  chroot "$work" apt-get update -qq
  chroot "$work" apt-get install -y -qq "$@"
  chroot "$work" apt-get clean' install-root "$work" "${packages[@]}" >&2

echo "$want" >"$work/.murmelo-root-complete"
echo "debian13-root: built in $(($(date +%s) - start)) s, $(du -sm "$work" | cut -f1) MB" >&2
rm -rf --one-file-system "$root"
mv "$work" "$root"
echo "$root"
