#!/usr/bin/env bash
# Runs a command with its own X server (Xvfb on a free display) and, with --tray, a system
# tray host. Private XDG folders keep the user's real settings out of tests.
#   tests/support/with-xvfb.sh [--tray] -- COMMAND [ARGS...]
set -euo pipefail
tray=0
while [[ $# -gt 0 && $1 != "--" ]]; do
  case $1 in --tray) tray=1 ;; *) echo "with-xvfb: unknown option $1" >&2; exit 2 ;; esac
  shift
done
[[ ${1:-} == "--" ]] && shift

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display itself and reports it on the given file descriptor.
exec {display_fd}>"$scratch/display"
Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp -noreset >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [[ -s $scratch/display ]] && break; sleep 0.05; done
[[ -s $scratch/display ]] || { echo "with-xvfb: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$scratch/display")
unset WAYLAND_DISPLAY
# Keep the tester's own session bus (and keyring) out of reach; tests that need one use
# with-keyring.sh.
unset DBUS_SESSION_BUS_ADDRESS

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

if ((tray)); then
  trayer --edge top --align right --widthtype request --height 24 >"$scratch/tray.log" 2>&1 &
  pids+=($!)
  sleep 0.5
fi

"$@"
