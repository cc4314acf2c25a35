#!/usr/bin/env bash
# `murmelo doctor --json` in a real session, checking the verdicts that session decides.
#   doctor_system_test.sh x11|no-sound|sway MURMELO SUPPORT_DIR
# x11: Xvfb with a keyring and a sound server whose microphone hears a tone; no-sound: Xvfb
# with no session bus and no sound server; sway: a headless sway. Nothing provides a model, an account or a running
# instance, so those fail and the exit status is 1 in every mode.
set -euo pipefail
mode=$1 murmelo=$2 support=$3

if [[ ${INSIDE_SESSION:-} != 1 ]]; then
  export INSIDE_SESSION=1
  case $mode in
    x11) exec "$support/with-xvfb.sh" -- "$support/with-keyring.sh" -- "$support/with-pulse.sh" -- "$0" "$@" ;;
    no-sound) exec "$support/with-xvfb.sh" -- "$0" "$@" ;;
    sway) exec "$support/with-sway.sh" -- "$0" "$@" ;;
  esac
  echo "unknown mode $mode" >&2
  exit 2
fi

scratch=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
export MURMELO_MODELS_DIR=$scratch/models
"$murmelo" prefs set --string mu.auth.baseURL http://127.0.0.1:9/ >/dev/null
if [[ $mode == no-sound ]]; then export PULSE_SERVER=unix:$scratch/no-server; fi
if [[ $mode == x11 ]]; then
  # Something to hear during the level test: a tone into the sink the microphone records.
  sox -n -t raw -r 48000 -c 2 -e signed -b 16 - synth 10 sine 440 vol 0.3 |
    pacat --playback --raw --format=s16le --rate=48000 --channels=2 --device="$MURMELO_TEST_SINK" &
  sleep 0.3
fi

status=0
"$murmelo" doctor --json >"$scratch/report.json" || status=$?
cat "$scratch/report.json"
[[ $status -eq 1 ]] || { echo "FAIL: exit status $status, expected 1" >&2; exit 1; }

# expect ID VERDICT REGEX: the check's verdict, and its detail matching REGEX.
expect() {
  python3 - "$scratch/report.json" "$@" <<'PY'
import json, re, sys
report, check_id, verdict, pattern = sys.argv[1:]
checks = {c["id"]: c for c in json.load(open(report))["checks"]}
c = checks[check_id]
if c["verdict"] != verdict or not re.search(pattern, c["detail"]):
    sys.exit(f"FAIL: {check_id}: {c['verdict']} {c['detail']!r}, expected {verdict} /{pattern}/")
PY
}

expect model FAIL "not installed"
expect account FAIL "signed out"
expect instance FAIL "not running"
case $mode in
  x11)
    expect session OK "^X11"
    expect keys OK "XInput 2\."
    expect paste OK "XTest"
    expect terminals OK "Ctrl\+Shift\+V"
    expect clipboard-manager WARN "none"
    expect secrets OK "reachable"
    expect sound OK "source mic; 1 s level test peaked at -[0-9]+ dBFS"
    ;;
  no-sound)
    expect session OK "^X11"
    expect sound FAIL "no sound server"
    expect secrets FAIL "no session bus"
    ;;
  sway)
    expect session OK "^Wayland \(sway\)"
    expect paste OK "data-control, keystroke by (wtype|uinput)"
    expect overlay OK "layer-shell"
    expect terminals WARN "Ctrl\+V"
    expect clipboard-manager WARN "cannot be told"
    ;;
esac
# The text report says the same for people.
text=$("$murmelo" doctor --quick) || true
grep -q "^FAIL  Running  " <<<"$text" || { echo "FAIL: text report: $text" >&2; exit 1; }
echo "doctor $mode: ok"
