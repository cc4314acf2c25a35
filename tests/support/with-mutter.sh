#!/usr/bin/env bash
# Runs a command as a client of its own headless mutter (GNOME's compositor: virtual
# monitor, XWayland, no input devices), on a private session bus, with private XDG folders
# and GNOME settings in a keyfile; the compositor and the bus go away with the command,
# stopped by their process ids.
#   tests/support/with-mutter.sh [--keep-bus] -- COMMAND [ARGS...]
# --keep-bus: use the caller's session bus (with-keyring.sh's, say) instead of one of its own.
# The command sees WAYLAND_DISPLAY, DISPLAY and XAUTHORITY, XDG_CURRENT_DESKTOP=GNOME and
# MUTTER_TEST_LOG (the compositor's output).
set -euo pipefail
keep_bus=0
[[ ${1:-} == "--keep-bus" ]] && { keep_bus=1; shift; }
[[ ${1:-} == "--" ]] && shift

scratch=$(mktemp -d)
bus_pid=
mutter_pid=
cleanup() {
  if [[ -n $mutter_pid ]]; then kill "$mutter_pid" 2>/dev/null || true; wait "$mutter_pid" 2>/dev/null || true; fi
  if [[ -n $bus_pid ]]; then kill "$bus_pid" 2>/dev/null || true; wait "$bus_pid" 2>/dev/null || true; fi
  # The document portal, started on demand, mounts a FUSE file system in the runtime folder.
  fusermount -uz "$XDG_RUNTIME_DIR/doc" 2>/dev/null || umount -l "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
  rm -rf "$scratch" 2>/dev/null || true
}
trap cleanup EXIT

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix 2>/dev/null || true

if [[ $keep_bus == 0 || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    >"$scratch/bus.log" 2>&1 &
  bus_pid=$!
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  for _ in $(seq 1 100); do [[ -S $XDG_RUNTIME_DIR/bus ]] && break; sleep 0.02; done
fi

# GNOME's settings shared by every process of the test (the memory backend is per process).
export GSETTINGS_BACKEND=keyfile
# GNOME's own portal backends only: with KDE's installed too, the portal would offer its
# GlobalShortcuts here, where nothing stands behind it.
export XDG_DESKTOP_PORTAL_DIR=$scratch/portals
mkdir -p "$XDG_DESKTOP_PORTAL_DIR"
cp /usr/share/xdg-desktop-portal/portals/{gnome,gtk}.portal "$XDG_DESKTOP_PORTAL_DIR/" 2>/dev/null || true
unset DISPLAY WAYLAND_DISPLAY
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
export MUTTER_TEST_LOG=$scratch/mutter.log
mutter --wayland --headless --virtual-monitor 1280x800 --wayland-display wayland-gnome \
  >"$MUTTER_TEST_LOG" 2>&1 &
mutter_pid=$!

# Ready when the Wayland socket, XWayland's authority file and mutter's remote desktop on
# the bus are there.
remote_desktop() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.RemoteDesktop 2>/dev/null |
    grep -q "boolean true"
}
for _ in $(seq 1 300); do
  auth=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' 2>/dev/null | head -n1)
  [[ -S $XDG_RUNTIME_DIR/wayland-gnome && -n $auth ]] && remote_desktop && break
  kill -0 "$mutter_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -S $XDG_RUNTIME_DIR/wayland-gnome || -z ${auth:-} ]]; then
  echo "with-mutter: mutter did not start" >&2
  cat "$MUTTER_TEST_LOG" >&2
  exit 1
fi
display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$MUTTER_TEST_LOG" | head -n1)
export WAYLAND_DISPLAY=wayland-gnome XAUTHORITY=$auth
[[ -n $display ]] && export DISPLAY=$display
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP \
  XDG_RUNTIME_DIR XDG_SESSION_TYPE GSETTINGS_BACKEND XDG_DESKTOP_PORTAL_DIR >/dev/null 2>&1 || true

"$@"
