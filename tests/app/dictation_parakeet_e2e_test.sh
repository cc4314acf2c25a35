#!/usr/bin/env bash
# A dictation with a Parakeet model, through the whole program as the Whisper end-to-end test
# drives it: a Parakeet file (random weights of the 110M model's shape, made here: the
# smaller test shapes rarely emit a token on a short phrase) installed as its catalogue variant, Left Alt held through XTest while speech plays into the microphone, the
# words pasted into another client's field and kept in the history. Random weights say no
# real words, so the words checked are those the engine gives for the saved recording, as the
# clean-up leaves them: the program must paste exactly what `murmelo transcribe` makes of the
# same audio with the same file. Runs inside with-xvfb.sh --tray, with-keyring.sh and
# with-pulse.sh.
#   dictation_parakeet_e2e_test.sh MURMELO XTEST_KEY TEXT_WINDOW ACCOUNTD FIXTURES MAKE_MODEL
set -euo pipefail
murmelo=$1 xtest_key=$2 text_window=$3 accountd=$4 fixtures=$5 make_model=$6
/usr/bin/python3 -c 'import numpy' 2>/dev/null || exit 77  # Debian's, which has numpy
work=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  echo "--- murmelo log"; cat "$work"/murmelo*.log 2>/dev/null || true
  print_program_stacks
  exit 1
}
source "$(dirname "$0")/../support/dictation-session.sh"
trap 'stop_session; rm -rf "$work"' EXIT

variant=nvidia_parakeet-tdt_ctc-110m_q8_0
model=$work/parakeet.gguf
/usr/bin/python3 "$make_model" --shape 110m --wtype q8_0 --seed 1 "$model" >/dev/null
install_model "$variant" parakeet-tdt_ctc-110m-Q8_0.gguf "$model"
start_account_service
sign_in parakeet@example.com
start_text_field
field_window=$(xdotool getwindowfocus)
start_program murmelo.log
wait_for 20 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
wait_for 10 grep -q "hotkey installed" "$work/murmelo.log" || fail "no hotkey"

field_has_text() { [[ -n $(field_text) ]]; }
records() { "$murmelo" history list --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'; }
# field of the newest record: record FIELD
record() { "$murmelo" history list --json | python3 -c "import json,sys; print(json.load(sys.stdin)[0]['$1'])"; }
# What the engine makes of the newest recording with the same file, cleaned up as a
# dictation is.
engine_words() {
  local raw
  raw=$("$murmelo" transcribe --model "$model" "$(record audioPath)") || fail "transcribe failed"
  [[ -n $raw ]] || fail "the engine heard nothing in the recording"
  "$murmelo" clean "$raw"
}
wav=$(awk -F'\t' '$3 == "exact" { print $1; exit }' "$fixtures/speech/manifest.tsv")

echo "-- hold, speak, release: the Parakeet engine's words arrive in the field"
dictate "$fixtures/speech/$wav" >/dev/null
wait_for 10 field_has_text || fail "nothing was pasted"
[[ $(records) == 1 ]] || fail "no record saved"
[[ $(record modelName) == "$variant" ]] || fail "record of model $(record modelName)"
expected=$(engine_words)
[[ $(field_text) == "$expected" ]] || fail "pasted '$(field_text)', the engine says '$expected'"
[[ $(record text) == "$expected" ]] || fail "history keeps '$(record text)'"
[[ $(xdotool getwindowfocus) == "$field_window" ]] || fail "the field lost the focus"

echo "-- a pause before the release: the words transcribed in it are the ones pasted"
field clear >/dev/null
dictate "$fixtures/speech/$wav" 900 >/dev/null
wait_for 10 field_has_text || fail "nothing was pasted after the pause"
[[ $(records) == 2 ]] || fail "no second record"
expected=$(engine_words)
[[ $(field_text) == "$expected" ]] || fail "pasted '$(field_text)', the engine says '$expected'"

echo "-- silence pastes nothing and saves nothing"
field clear >/dev/null
dictate "" >/dev/null
sleep 3
[[ -z $(field_text) ]] || fail "silence pasted '$(field_text)'"
[[ $(records) == 2 ]] || fail "silence saved a record"
stop_program
echo PASS
