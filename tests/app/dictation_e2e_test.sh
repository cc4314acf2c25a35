#!/usr/bin/env bash
# The whole program, as a user meets it: signed in from the command line, the trained test
# model installed as the configured variant, Left Alt held through XTest while speech plays
# into the microphone, the words pasted into another client's text field that keeps the
# focus, and the dictation in the history. Runs inside with-xvfb.sh --tray, with-keyring.sh
# and with-pulse.sh.
#   dictation_e2e_test.sh MURMELO XTEST_KEY TEXT_WINDOW ACCOUNTD FIXTURES
set -euo pipefail
murmelo=$1 xtest_key=$2 text_window=$3 accountd=$4 fixtures=$5
[[ -f $fixtures/models/tiny-words.bin ]] || exit 77
work=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  echo "--- murmelo log"; cat "$work"/murmelo*.log 2>/dev/null || true
  print_program_stacks
  exit 1
}
source "$(dirname "$0")/../support/dictation-session.sh"
trap 'stop_session; rm -rf "$work"' EXIT
recordings=$XDG_DATA_HOME/Murmelo/recordings

install_test_model
start_account_service
start_text_field
field_window=$(xdotool getwindowfocus)

echo "-- signed out, the key opens the sign-in window and records nothing"
start_program murmelo-signed-out.log
wait_for 10 grep -q "hotkey installed" "$work/murmelo-signed-out.log" || fail "no hotkey"
sign_in_window=$(xdotool search --sync --onlyvisible --name "^Sign in to Murmelo$" | head -1)
# The window opened at launch; with the focus back in the field, the key brings it forward.
xdotool windowfocus --sync "$field_window"
sign_in_focused() { [[ $(xdotool getwindowfocus) == "$sign_in_window" ]]; }
# One press: the program asks for the focus with the key's own time, later than the focus
# change just made.
"$xtest_key" down $left_alt sleep 300 up $left_alt
wait_for 15 sign_in_focused || fail "the key did not bring the sign-in window forward"
[[ -z $(ls "$recordings" 2>/dev/null) ]] || fail "a recording started while signed out"
stop_program
xdotool windowfocus --sync "$field_window"

echo "-- murmelo account sign-in"
sign_in e2e@example.com
[[ $("$murmelo" account status) == "signed in as e2e@example.com" ]] || fail "account status"

start_program murmelo.log
wait_for 20 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
wait_for 10 grep -q "hotkey installed" "$work/murmelo.log" || fail "no hotkey"

field_has_text() { [[ -n $(field_text) ]]; }
normalised() { tr 'A-Z' 'a-z' | tr -cd 'a-z0-9 \n' | xargs; }
records() { "$murmelo" history list --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'; }

wav=$(awk -F'\t' '$3 == "exact" { print $1; exit }' "$fixtures/speech/manifest.tsv")
expected=$(awk -F'\t' '$3 == "exact" { print $2; exit }' "$fixtures/speech/manifest.tsv")

echo "-- hold, speak, release: the words arrive in the field"
dictate "$fixtures/speech/$wav" >/dev/null
wait_for 10 field_has_text || fail "nothing was pasted"
[[ $(field_text | normalised) == "$expected" ]] || fail "pasted '$(field_text)', want '$expected'"
[[ $(xdotool getwindowfocus) == "$field_window" ]] || fail "the field lost the focus"
"$murmelo" history list --json >"$work/history.json"
python3 - "$work/history.json" "$expected" <<'PY' || fail "history: $(cat "$work/history.json")"
import json, os, re, sys
records = json.load(open(sys.argv[1]))
assert len(records) == 1, records
record = records[0]
assert re.sub(r"[^a-z0-9 ]", "", record["text"].lower()).split() == sys.argv[2].split(), record
assert record["modelName"] == "openai_whisper-tiny", record
assert record.get("appName"), record
assert os.path.exists(record["audioPath"]), record
PY

echo "-- silence pastes nothing and saves nothing"
field clear >/dev/null
dictate "" >/dev/null
sleep 3
[[ -z $(field_text) ]] || fail "silence pasted '$(field_text)'"
[[ $(records) == 1 ]] || fail "silence saved a record"

echo "-- a 50 ms tap is discarded with its file"
files_before=$(ls "$recordings" | wc -l)
"$xtest_key" down $left_alt sleep 50 up $left_alt
sleep 1.5
[[ $(ls "$recordings" | wc -l) == "$files_before" ]] || fail "the tap left a file"
[[ $(records) == 1 ]] || fail "the tap saved a record"

echo "-- murmelo dictate toggle, twice"
"$murmelo" dictate toggle
# The test model wants little silence before the words; the call returns once recording
# has been asked for.
paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
sleep 0.3
"$murmelo" dictate toggle
wait_for 10 field_has_text || fail "toggle pasted nothing"
[[ $(field_text | normalised) == "$expected" ]] || fail "toggle pasted '$(field_text)'"
[[ $(records) == 2 ]] || fail "toggle saved no record"

echo "-- a second launch hands over to the first and exits 0"
"$murmelo" || fail "the second launch failed"
kill -0 "$program" || fail "the first instance is gone"
stop_program
"$murmelo" dictate toggle 2>"$work/dictate.err" && fail "dictate succeeded with no program"
[[ $(cat "$work/dictate.err") == "murmelo dictate: Murmelo is not running" ]] || fail "$(cat "$work/dictate.err")"
echo PASS
