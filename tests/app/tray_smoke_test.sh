#!/usr/bin/env bash
# The tray program starts under a real X server with a tray host, shows its icon, keeps
# running, and ends on SIGTERM as it does on Quit. Run under tests/support/with-xvfb.sh --tray.
set -euo pipefail
murmelo=$1
log=$(mktemp)
"$murmelo" 2>"$log" &
pid=$!
# Ready once the program has a window of its own on the display (the tray icon's).
ready=
for _ in $(seq 100); do
  if ! kill -0 $pid 2>/dev/null; then
    status=0; wait $pid || status=$?
    echo "FAIL: murmelo exited early with status $status"; cat "$log"; exit 1
  fi
  if xdotool search --pid $pid >/dev/null 2>&1; then ready=1; break; fi
  sleep 0.1
done
if [[ -z $ready ]]; then echo "FAIL: no window after 10 s"; cat "$log"; exit 1; fi
if grep -q "no system tray" "$log"; then echo "FAIL: no tray icon"; cat "$log"; exit 1; fi
if [[ -n ${MURMELO_SCREENSHOT:-} ]] && command -v import >/dev/null; then
  import -window root "$MURMELO_SCREENSHOT" || true
fi
kill $pid
status=0
wait $pid || status=$?
# SIGTERM (a logout) ends the program as Quit does: the event loop ends, everything closes,
# and the exit status is 0. 143 (128 + SIGTERM) would mean the signal killed it mid-work.
if [[ $status -ne 0 ]]; then
  echo "FAIL: murmelo ended with status $status on SIGTERM"; cat "$log"; exit 1
fi
grep -q "quit — signal 15" "$log" || { echo "FAIL: SIGTERM was not handled as Quit"; cat "$log"; exit 1; }
echo PASS
