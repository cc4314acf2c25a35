#!/usr/bin/env bash
# The real key path on an X server: `murmelo watch-hotkey` sees XTest presses of the
# configured key, and only of it.
set -euo pipefail
murmelo=$1 key=$2
out=$(mktemp) err=$(mktemp)
trap 'kill $pid 2>/dev/null || true; rm -f "$out" "$err"' EXIT

fail() { echo "FAIL: $*"; echo "--- output:"; cat "$out" "$err"; exit 1; }
# Started once: the second part checks that a preference change reaches a running watcher.
"$murmelo" watch-hotkey >"$out" 2>"$err" &
pid=$!
for _ in $(seq 100); do grep -q '^Watching' "$err" && break; sleep 0.1; done
grep -q '^Watching' "$err" || fail "the watcher did not start"
# Lines written so far, once the events sent before have had time to arrive.
settle() { sleep 0.3; }

LEFT_ALT=56 RIGHT_ALT=100 LEFT_SHIFT=42 LEFT_SUPER=125

# Left Alt held 300 ms, with the repeated release XTest tools send; Right Alt and Shift
# must not count while "left-option" is configured.
"$key" down $LEFT_ALT sleep 300 up $LEFT_ALT up $LEFT_ALT
"$key" down $RIGHT_ALT sleep 100 up $RIGHT_ALT down $LEFT_SHIFT up $LEFT_SHIFT
settle
[[ $(grep -c '^key-down' "$out") == 1 ]] || fail "expected one key-down"
[[ $(grep -c '^key-up' "$out") == 1 ]] || fail "expected one key-up"
held=$(sed -n 's/^key-up .* held \([0-9.]*\) s$/\1/p' "$out")
awk -v h="$held" 'BEGIN { exit !(h >= 0.25 && h <= 0.6) }' || fail "held $held s, expected about 0.3 s"

# A change of the preference reaches the running watcher: Right Super in toggle mode.
"$murmelo" prefs set mu.hotkey.keyID right-command >/dev/null
"$murmelo" prefs set mu.hotkey.toggleMode true >/dev/null
"$key" down 126 up 126 sleep 200 down 126 up 126 down $LEFT_SUPER up $LEFT_SUPER
settle
kill $pid; wait $pid 2>/dev/null || true
[[ $(grep -c '^key-down Right Super' "$out") == 1 ]] || fail "toggle: expected one key-down"
[[ $(grep -c '^key-up Right Super' "$out") == 1 ]] || fail "toggle: expected one key-up"
echo "PASS"
