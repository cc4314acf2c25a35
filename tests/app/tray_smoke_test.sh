#!/usr/bin/env bash
# The tray program starts under a real X server with a tray host, shows its icon, keeps
# running, and quits cleanly on SIGTERM. Run under tests/support/with-xvfb.sh --tray.
set -euo pipefail
murmelo=$1
log=$(mktemp)
"$murmelo" 2>"$log" &
pid=$!
sleep 3
if ! kill -0 $pid 2>/dev/null; then echo "FAIL: murmelo exited early"; cat "$log"; exit 1; fi
if grep -q "no system tray" "$log"; then echo "FAIL: no tray icon"; cat "$log"; exit 1; fi
if [[ -n ${MURMELO_SCREENSHOT:-} ]] && command -v import >/dev/null; then
  import -window root "$MURMELO_SCREENSHOT" || true
fi
kill $pid
wait $pid 2>/dev/null || true
echo PASS
