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
  # Development mode: each sign-in code is printed here as
  #   Murmelo: sign-in code — 123456 for you@example.com
  "$bin/server/murmelo-accountd" --listen "127.0.0.1:$port" --database "$data/accountd-dev.sqlite" --dev &
  pids+=($!)
  # The app finds its account service through the mu.auth.baseURL preference. A set-up that
  # has none is pointed at this local service; an address chosen by hand is left alone.
  if [[ $("$bin/src/app/murmelo" prefs get mu.auth.baseURL) == "(absent)" ]]; then
    "$bin/src/app/murmelo" prefs set --string mu.auth.baseURL "http://127.0.0.1:$port/"
    echo "run.sh: mu.auth.baseURL is now http://127.0.0.1:$port/ (the local account service)"
  fi
fi
"$bin/src/app/murmelo" "$@"
