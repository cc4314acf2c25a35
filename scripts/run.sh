#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Murmelo and starts it in the system tray, with a
# local account service in development mode (the sign-in code is printed in this terminal).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build/release"

bin=$root/build/release
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

if [[ -x $bin/server/murmelo-accountd ]]; then
  data=${XDG_DATA_HOME:-$HOME/.local/share}/Murmelo
  mkdir -p "$data"
  port=${MURMELO_ACCOUNTD_PORT:-8787}
  "$bin/server/murmelo-accountd" --listen "127.0.0.1:$port" --database "$data/accountd-dev.sqlite" --dev &
  pids+=($!)
  export MURMELO_AUTH_BASE_URL=${MURMELO_AUTH_BASE_URL:-http://127.0.0.1:$port}
fi
"$bin/src/app/murmelo" "$@"
