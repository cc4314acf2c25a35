#!/usr/bin/env bash
# Builds (once) and caches a Debian 13 root holding the newer desktops the
# desktop tests run against: GNOME Shell / mutter 48 and KWin 6 with their
# portals. The Murmelo under test is built on the host; only the compositors
# run inside the root (see tests/support/chroot-desktop.sh).
#   scripts/debian13-root.sh          build the root if it is missing, print its path
#   scripts/debian13-root.sh --check  exit 0 if a complete root is cached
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
  kwin-wayland xdg-desktop-portal-kde
)

if [[ "${1:-}" == "--check" ]]; then
  [[ -f "$stamp" ]] && exit 0 || exit 1
fi
if [[ -f "$stamp" ]]; then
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
rm -rf "$work"
mkdir -p "$(dirname "$root")"
start=$(date +%s)
debootstrap --variant=minbase --components=main \
  --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
  "$suite" "$work" "$mirror" >&2

mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
for m in proc sys dev dev/pts; do
  mount --bind "/$m" "$work/$m"
  mounts+=("$work/$m")
done
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' >"$work/etc/apt/apt.conf.d/90murmelo"
chroot "$work" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
chroot "$work" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >&2
chroot "$work" apt-get clean
cleanup
mounts=()
trap - EXIT

date +%s >"$work/.murmelo-root-complete"
echo "debian13-root: built in $(($(date +%s) - start)) s, $(du -sm "$work" | cut -f1) MB" >&2
rm -rf "$root"
mv "$work" "$root"
echo "$root"
