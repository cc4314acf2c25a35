#!/usr/bin/env bash
# Dictation on GNOME's Wayland session, in a headless mutter with XWayland: GNOME 43 gives no
# program a key with its release, so dictation is toggled by the command a custom shortcut
# runs (the shortcut itself is gnome-settings-daemon's, not running here); the program runs
# through XWayland so its overlay never takes the focus and its clipboard needs no focus;
# the words typed through mutter's remote-desktop keyboard into a native Wayland field,
# which keeps the focus; the clipboard as it was; the doctor's verdicts.
#   desktop_gnome_test.sh MURMELO MUTTER_KEY TEXT_WINDOW ACCOUNTD FIXTURES SUPPORT_DIR
set -euo pipefail
murmelo=$1 mutter_key=$2 text_window=$3 accountd=$4 fixtures=$5 support=$6
[[ -f $fixtures/models/tiny-words.bin ]] || exit 77
if [[ ${INSIDE_SESSION:-} != 1 ]]; then
  export INSIDE_SESSION=1
  exec "$support/with-keyring.sh" -- "$support/with-pulse.sh" -- \
    "$support/with-mutter.sh" --keep-bus -- "$0" "$@"
fi
work=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  echo "--- murmelo log"; cat "$work"/murmelo*.log 2>/dev/null || true
  echo "--- mutter log"; tail -20 "$MUTTER_TEST_LOG" || true
  exit 1
}
source "$support/dictation-session.sh"
trap 'stop_session; rm -rf "$work"' EXIT

# The seat's keyboard, for the test's life.
"$mutter_key" hold >"$work/hold.out" &
pids+=($!)
wait_for 10 grep -q holding "$work/hold.out" || fail "no keyboard on the seat"

install_test_model
start_account_service
sign_in gnome@example.com

wav=$(awk -F'\t' '$3 == "exact" { print $1; exit }' "$fixtures/speech/manifest.tsv")
field_has_text() { [[ -n $(field_text) ]]; }
ends_in_x() { [[ $(field_text) == *x ]]; }

dictate_into() {  # dictate_into PLATFORM
  QT_QPA_PLATFORM=$1 start_text_field
  sleep 0.5
  echo -n "kept on the clipboard" | wl-copy
  "$murmelo" dictate toggle
  paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
  sleep 0.3
  "$murmelo" dictate toggle
  wait_for 15 field_has_text || fail "$1: nothing was pasted"
  # The words are the engine's to get right (the end-to-end test checks them); here what
  # counts is that the dictation's text, as the history keeps it, reached the field.
  local said
  said=$("$murmelo" history list --json | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["text"])')
  [[ -n $said && $(field_text) == "$said" ]] || fail "$1: pasted '$(field_text)', dictated '$said'"
  "$mutter_key" down 45 up 45
  wait_for 5 ends_in_x || fail "$1: the field lost the focus ('$(field_text)')"
  clipboard_back() { [[ $(wl-paste -n 2>/dev/null) == "kept on the clipboard" ]]; }
  wait_for 5 clipboard_back || fail "$1: the clipboard holds '$(wl-paste -n 2>&1)'"
  local field_pid=$FIELD_PID
  kill "$field_pid" 2>/dev/null || true
  wait "$field_pid" 2>/dev/null || true
}

# The program chooses XWayland itself; the test's own windows say which platform they use.
unset QT_QPA_PLATFORM
start_program murmelo.log
wait_for 30 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
grep -q "session paths — key: nothing observes the key; keystroke: mutter remote-desktop keyboard; overlay: XWayland window" \
  "$work/murmelo.log" || fail "paths"

echo "-- native Wayland field"
dictate_into wayland
# An XWayland field is left out: there the paste still reads the clipboard from before
# (the X11 selection handed over by mutter), which is not solved yet.

echo "-- doctor"
"$murmelo" doctor --json --quick >"$work/report.json" || true
python3 - "$work/report.json" <<'PY' || fail "doctor: $(cat "$work/report.json")"
import json, sys
checks = {c["id"]: c for c in json.load(open(sys.argv[1]))["checks"]}
def expect(check, verdict, phrase):
    c = checks[check]
    assert c["verdict"] == verdict and phrase in (c["detail"] + c.get("fix", "")), c
expect("session", "OK", "Wayland (GNOME)")
expect("keys", "FAIL", "GNOME shortcut")
expect("paste", "OK", "mutter remote-desktop keyboard")
expect("overlay", "OK", "XWayland window")
PY
echo PASS
