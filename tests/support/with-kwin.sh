#!/usr/bin/env bash
# Runs a command as a client of its own headless KWin (virtual output, XWayland, no input
# devices), on a private session bus, with private XDG folders; the compositor and the bus
# go away with the command, stopped by their process ids.
#   tests/support/with-kwin.sh [--keep-bus] [--root ROOT] -- COMMAND [ARGS...]
# --keep-bus: use the caller's session bus (with-keyring.sh's, say) instead of one of its own.
# --root ROOT: KWin and the desktop portal with its KDE backend from the Debian root ROOT
#   (scripts/debian13-root.sh), its newer Plasma, started here rather than by the bus, with
#   this machine's programs as their clients (tests/support/in-root.sh).
# The installed kwin_wayland carries a file capability that a container's bounding set may
# lack, which makes exec fail; a plain copy of the binary has none.
# The command sees WAYLAND_DISPLAY, DISPLAY and XAUTHORITY, XDG_CURRENT_DESKTOP=KDE,
# KDE_SESSION_VERSION and KWIN_TEST_LOG (the compositor's output).
set -euo pipefail
keep_bus=0 root=
while [[ $# -gt 0 ]]; do
  case $1 in
    --keep-bus) keep_bus=1; shift ;;
    --root) root=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
launcher=()
[[ -n $root ]] && launcher=("$(dirname "${BASH_SOURCE[0]}")/in-root.sh" "$root")

source "$(dirname "${BASH_SOURCE[0]}")/desktop-compositor.sh"
desktop_folders
mkdir -p "$scratch/bin"
cp "$root/usr/bin/kwin_wayland" "$scratch/bin/kwin_wayland"
# A session bus of our own, so the portal and KWin's services are this test's alone.
desktop_bus $keep_bus

unset DISPLAY WAYLAND_DISPLAY
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KWIN_COMPOSE=Q
# As Plasma's session start names its version: 5.27 here, 6 in the root.
export KDE_SESSION_VERSION=$([[ -n $root ]] && echo 6 || echo 5)
export KWIN_TEST_LOG=$scratch/kwin.log
# KWin hands its session's environment (DISPLAY of its XWayland) to the program it starts:
# that program writes it down for the command and waits.
cat >"$scratch/session.sh" <<SH
#!/bin/sh
env | grep -E '^(DISPLAY|XAUTHORITY)=' >"$scratch/session.env.part"
mv "$scratch/session.env.part" "$scratch/session.env"
exec sleep 100000
SH
chmod +x "$scratch/session.sh"
"${launcher[@]}" "$scratch/bin/kwin_wayland" --virtual --width 1280 --height 800 --xwayland \
  --socket wayland-kde --no-lockscreen --exit-with-session "$scratch/session.sh" \
  >"$KWIN_TEST_LOG" 2>&1 &
compositor_pid=$!

for _ in $(seq 1 300); do
  [[ -S $XDG_RUNTIME_DIR/wayland-kde && -f $scratch/session.env ]] && break
  kill -0 "$compositor_pid" 2>/dev/null || break
  sleep 0.05
done
if [[ ! -f $scratch/session.env ]]; then
  echo "with-kwin: KWin did not start" >&2
  cat "$KWIN_TEST_LOG" >&2
  exit 1
fi
set -a
# shellcheck disable=SC1091
. "$scratch/session.env"
set +a
export WAYLAND_DISPLAY=wayland-kde QT_QPA_PLATFORM=wayland
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP \
  XDG_RUNTIME_DIR XDG_SESSION_TYPE >/dev/null 2>&1 || true

if [[ -n $root ]]; then
  # The root's portal and its KDE backend, before anything asks the bus to start this
  # machine's older ones.
  on_bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
  }
  "${launcher[@]}" /usr/libexec/xdg-desktop-portal-kde >"$scratch/portal-kde.log" 2>&1 &
  portal_pids=($!)
  for _ in $(seq 1 200); do on_bus org.freedesktop.impl.portal.desktop.kde && break; sleep 0.05; done
  "${launcher[@]}" /usr/libexec/xdg-desktop-portal --replace >"$scratch/portal.log" 2>&1 &
  portal_pids+=($!)
  for _ in $(seq 1 200); do on_bus org.freedesktop.portal.Desktop && break; sleep 0.05; done
  stop_portals() { kill "${portal_pids[@]}" 2>/dev/null || true; desktop_cleanup; }
  trap stop_portals EXIT
fi

"$@"
