#!/usr/bin/env bash
# Runs a command as a client of its own headless sway (no screen, no input devices), with
# private XDG folders. sway refuses to run as root, so under root (CI) the compositor runs
# as `nobody` and the command, still root, reaches it by the socket's full path.
#   tests/support/with-sway.sh -- COMMAND [ARGS...]
set -euo pipefail
[[ ${1:-} == "--" ]] && shift

scratch=$(mktemp -d)
chmod 755 "$scratch"
sway_pid=
cleanup() {
  if [[ -n $sway_pid ]]; then kill "$sway_pid" 2>/dev/null || true; wait "$sway_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

compositor_runtime=$scratch/sway-runtime
mkdir -p "$compositor_runtime"
cat >"$scratch/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x800
default_border none
focus_follows_mouse no
CONF
chmod 644 "$scratch/sway.conf"

as_compositor_user=()
if [[ $(id -u) -eq 0 ]]; then
  chown nobody:nogroup "$compositor_runtime"
  as_compositor_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
chmod 700 "$compositor_runtime"
env -i PATH="$PATH" HOME="$scratch" XDG_RUNTIME_DIR="$compositor_runtime" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_compositor_user[@]}" sway -c "$scratch/sway.conf" >"$scratch/sway.log" 2>&1 &
sway_pid=$!

for _ in $(seq 1 100); do
  socket=$(find "$compositor_runtime" -maxdepth 1 -name 'wayland-*' -type s 2>/dev/null | head -n1)
  [[ -n $socket ]] && break
  sleep 0.05
done
if [[ -z ${socket:-} ]]; then
  echo "with-sway: sway did not start" >&2
  cat "$scratch/sway.log" >&2
  exit 1
fi
SWAYSOCK=$(find "$compositor_runtime" -maxdepth 1 -name 'sway-ipc.*' -type s | head -n1)
export SWAYSOCK WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
export QT_QPA_PLATFORM=wayland
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$@"
