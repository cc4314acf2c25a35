#!/usr/bin/env bash
# Runs a command as a client of its own headless mutter (GNOME's compositor: virtual
# monitor, XWayland, no input devices), on a private session bus, with private XDG folders
# and GNOME settings in a keyfile; the compositor and the bus go away with the command,
# stopped by their process ids.
#   tests/support/with-mutter.sh [--keep-bus] [--shell [--extension DIR]] [--root ROOT] -- COMMAND [ARGS...]
# --keep-bus: use the caller's session bus (with-keyring.sh's, say) instead of one of its own.
# --shell: run gnome-shell (mutter with GNOME's shell) instead of bare mutter.
# --extension DIR: install the shell extension in DIR for the user and enable it.
# --root ROOT: run the compositor from the Debian root ROOT (scripts/debian13-root.sh), its
#   newer GNOME, with this machine's programs as its clients (tests/support/in-root.sh).
# The command sees WAYLAND_DISPLAY, DISPLAY and XAUTHORITY, XDG_CURRENT_DESKTOP=GNOME and
# MUTTER_TEST_LOG (the compositor's output).
set -euo pipefail
keep_bus=0 shell=0 extension= root=
while [[ $# -gt 0 ]]; do
  case $1 in
    --keep-bus) keep_bus=1; shift ;;
    --shell) shell=1; shift ;;
    --extension) extension=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

source "$(dirname "${BASH_SOURCE[0]}")/desktop-compositor.sh"
desktop_folders
desktop_bus $keep_bus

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
compositor=mutter
if [[ $shell == 1 ]]; then
  compositor=gnome-shell
  # The shell asks the login manager about the session on the system bus; this bus has
  # nobody there, which the shell survives.
  export DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
  if [[ -n $extension ]]; then
    uuid=$(basename "$extension")
    mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions"
    cp -r "$extension" "$XDG_DATA_HOME/gnome-shell/extensions/$uuid"
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    printf "[org/gnome/shell]\nenabled-extensions=['%s']\n" "$uuid" \
      >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  fi
fi
launcher=()
[[ -n $root ]] && launcher=("$(dirname "${BASH_SOURCE[0]}")/in-root.sh" "$root")
"${launcher[@]}" "$compositor" --wayland --headless --virtual-monitor 1280x800 --wayland-display wayland-gnome \
  >"$MUTTER_TEST_LOG" 2>&1 &
compositor_pid=$!

# Ready when the Wayland socket, XWayland's authority file and mutter's remote desktop on
# the bus are there, and the shell's own interface with it.
on_bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
ready() {
  on_bus org.gnome.Mutter.RemoteDesktop && { [[ $shell == 0 ]] || on_bus org.gnome.Shell; }
}
for _ in $(seq 1 600); do
  auth=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' 2>/dev/null | head -n1)
  [[ -S $XDG_RUNTIME_DIR/wayland-gnome && -n $auth ]] && ready && break
  kill -0 "$compositor_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -S $XDG_RUNTIME_DIR/wayland-gnome || -z ${auth:-} ]]; then
  echo "with-mutter: $compositor did not start" >&2
  cat "$MUTTER_TEST_LOG" >&2
  exit 1
fi
display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$MUTTER_TEST_LOG" | head -n1)
export WAYLAND_DISPLAY=wayland-gnome XAUTHORITY=$auth
[[ -n $display ]] && export DISPLAY=$display
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP \
  XDG_RUNTIME_DIR XDG_SESSION_TYPE GSETTINGS_BACKEND XDG_DESKTOP_PORTAL_DIR >/dev/null 2>&1 || true

"$@"
