#!/usr/bin/env bash
# Runs a command as a client of its own headless KWin (virtual output, XWayland, no input
# devices), on a private session bus, with private XDG folders; the compositor and the bus
# go away with the command, stopped by their process ids.
#   tests/support/with-kwin.sh [--keep-bus] -- COMMAND [ARGS...]
# --keep-bus: use the caller's session bus (with-keyring.sh's, say) instead of one of its own.
# The installed kwin_wayland carries a file capability that a container's bounding set may
# lack, which makes exec fail; a plain copy of the binary has none.
# The command sees WAYLAND_DISPLAY, DISPLAY and XAUTHORITY, XDG_CURRENT_DESKTOP=KDE and
# KWIN_TEST_LOG (the compositor's output).
set -euo pipefail
keep_bus=0
[[ ${1:-} == "--keep-bus" ]] && { keep_bus=1; shift; }
[[ ${1:-} == "--" ]] && shift

scratch=$(mktemp -d)
bus_pid=
kwin_pid=
cleanup() {
  pkill -P "$kwin_pid" sleep 2>/dev/null || true
  if [[ -n $kwin_pid ]]; then kill "$kwin_pid" 2>/dev/null || true; wait "$kwin_pid" 2>/dev/null || true; fi
  if [[ -n $bus_pid ]]; then kill "$bus_pid" 2>/dev/null || true; wait "$bus_pid" 2>/dev/null || true; fi
  # The document portal, started on demand, mounts a FUSE file system in the runtime folder.
  fusermount -uz "$XDG_RUNTIME_DIR/doc" 2>/dev/null || umount -l "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
  rm -rf "$scratch" 2>/dev/null || true
}
trap cleanup EXIT

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$scratch/bin"
chmod 700 "$XDG_RUNTIME_DIR"
cp /usr/bin/kwin_wayland "$scratch/bin/kwin_wayland"

# A session bus of our own, so the portal and KWin's services are this test's alone.
if [[ $keep_bus == 0 || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    >"$scratch/bus.log" 2>&1 &
  bus_pid=$!
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  for _ in $(seq 1 100); do [[ -S $XDG_RUNTIME_DIR/bus ]] && break; sleep 0.02; done
fi

unset DISPLAY WAYLAND_DISPLAY
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KWIN_COMPOSE=Q
export KWIN_TEST_LOG=$scratch/kwin.log
# XWayland's socket folder, which Xvfb would make for itself but KWin expects to find.
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix 2>/dev/null || true
# KWin hands its session's environment (DISPLAY of its XWayland) to the program it starts:
# that program writes it down for the command and waits.
cat >"$scratch/session.sh" <<SH
#!/bin/sh
env | grep -E '^(DISPLAY|XAUTHORITY)=' >"$scratch/session.env.part"
mv "$scratch/session.env.part" "$scratch/session.env"
exec sleep 100000
SH
chmod +x "$scratch/session.sh"
"$scratch/bin/kwin_wayland" --virtual --width 1280 --height 800 --xwayland \
  --socket wayland-kde --no-lockscreen --exit-with-session "$scratch/session.sh" \
  >"$KWIN_TEST_LOG" 2>&1 &
kwin_pid=$!

for _ in $(seq 1 300); do
  [[ -S $XDG_RUNTIME_DIR/wayland-kde && -f $scratch/session.env ]] && break
  kill -0 "$kwin_pid" 2>/dev/null || break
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

"$@"
