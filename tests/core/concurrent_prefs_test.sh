#!/usr/bin/env bash
# Two processes writing preferences at once: the file is never torn and neither writer's
# keys are lost.
set -euo pipefail
murmelo=$1
export XDG_CONFIG_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT

writer() {
  local key=$1
  for i in $(seq 1 15); do "$murmelo" prefs set --number "$key" "$i" >/dev/null; done
}
reader() {
  for _ in $(seq 1 15); do
    python3 -c 'import json,sys; json.load(open(sys.argv[1]))' \
      "$XDG_CONFIG_HOME/murmelo/preferences.json" 2>/dev/null || [[ ! -e $XDG_CONFIG_HOME/murmelo/preferences.json ]] || {
      echo "FAIL: torn preference file"; exit 1; }
  done
}
writer test.writerA & a=$!
writer test.writerB & b=$!
reader & r=$!
wait $a $b $r
for key in test.writerA test.writerB; do
  got=$("$murmelo" prefs get "$key")
  [[ $got == "15 (number)" ]] || { echo "FAIL: $key is '$got', expected 15"; exit 1; }
done
if ls "$XDG_CONFIG_HOME"/murmelo/*.tmp-* >/dev/null 2>&1; then echo "FAIL: temporary file left"; exit 1; fi
echo PASS
