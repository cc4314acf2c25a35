#!/usr/bin/env bash
# The real key path on an X server: `murmelo watch-hotkey` sees XTest presses of the
# configured key, and only of it.
set -euo pipefail
murmelo=$1 key=$2
out=$(mktemp)
trap 'kill $pid 2>/dev/null || true; rm -f "$out"' EXIT

start_watching() {
  "$murmelo" watch-hotkey >"$out" 2>/dev/null &
  pid=$!
  sleep 1
}
stop_watching() { sleep 0.3; kill $pid; wait $pid 2>/dev/null || true; }
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$out"; exit 1; }

LEFT_ALT=56 RIGHT_ALT=100 LEFT_SHIFT=42 LEFT_SUPER=125

# Left Alt held 300 ms, with the repeated release XTest tools send; Right Alt and Shift
# must not count while "left-option" is configured.
start_watching
"$key" down $LEFT_ALT sleep 300 up $LEFT_ALT up $LEFT_ALT
"$key" down $RIGHT_ALT sleep 100 up $RIGHT_ALT down $LEFT_SHIFT up $LEFT_SHIFT
stop_watching
[[ $(grep -c '^key-down' "$out") == 1 ]] || fail "expected one key-down"
[[ $(grep -c '^key-up' "$out") == 1 ]] || fail "expected one key-up"
held=$(sed -n 's/^key-up .* held \([0-9.]*\) s$/\1/p' "$out")
awk -v h="$held" 'BEGIN { exit !(h >= 0.25 && h <= 0.6) }' || fail "held $held s, expected about 0.3 s"

# A change of the preference applies without restarting: Right Command in toggle mode.
"$murmelo" prefs set mu.hotkey.keyID right-command >/dev/null
"$murmelo" prefs set mu.hotkey.toggleMode true >/dev/null
start_watching
"$key" down 126 up 126 sleep 200 down 126 up 126 down $LEFT_SUPER up $LEFT_SUPER
stop_watching
[[ $(grep -c '^key-down ⌘ Right Command' "$out") == 1 ]] || fail "toggle: expected one key-down"
[[ $(grep -c '^key-up ⌘ Right Command' "$out") == 1 ]] || fail "toggle: expected one key-up"
echo "PASS"
