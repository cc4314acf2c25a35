#!/usr/bin/env bash
# Dictation on GNOME's Wayland session with Murmelo's shell extension, in a headless
# gnome-shell with XWayland: Left Alt held on the seat (through mutter's remote desktop, as
# a keyboard would) while speech plays, the press and release seen by the extension, the
# words typed through the extension's keyboard into a native Wayland field, which keeps
# the focus; the clipboard as it was; the doctor naming the extension. Then the extension
# switched off while the program runs: the overlay says keys cannot be observed, the doctor
# says why, and dictation goes on through the next paths (the toggle command, mutter's
# keyboard); switched on again, the key comes back.
#   desktop_gnome_shell_test.sh MURMELO MUTTER_KEY TEXT_WINDOW ACCOUNTD FIXTURES SUPPORT_DIR EXTENSION
set -euo pipefail
murmelo=$1 mutter_key=$2 text_window=$3 accountd=$4 fixtures=$5 support=$6 extension=$7
[[ -f $fixtures/models/tiny-words.bin ]] || exit 77
command -v gnome-shell >/dev/null || exit 77
if [[ ${INSIDE_SESSION:-} != 1 ]]; then
  export INSIDE_SESSION=1
  exec "$support/with-keyring.sh" -- "$support/with-pulse.sh" -- \
    "$support/with-mutter.sh" --keep-bus --shell --extension "$extension" -- "$0" "$@"
fi
work=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  echo "--- murmelo log"; cat "$work"/murmelo*.log 2>/dev/null || true
  echo "--- gnome-shell log"; grep -v "^$" "$MUTTER_TEST_LOG" | tail -30 || true
  exit 1
}
source "$support/dictation-session.sh"
trap 'stop_session; rm -rf "$work"' EXIT
uuid=$(basename "$extension")

extension_call() {  # extension_call METHOD ARGS...
  gdbus call --session -d org.gnome.Shell -o /app/murmelo/Murmelo/ShellExtension \
    -m "app.murmelo.Murmelo.ShellExtension.$1" "${@:2}"
}
wait_for 15 extension_call Ping >/dev/null || fail "the extension did not come up"

# The seat's keyboard, for the test's life; then out of the Overview the shell starts in.
"$mutter_key" hold >"$work/hold.out" &
pids+=($!)
wait_for 10 grep -q holding "$work/hold.out" || fail "no keyboard on the seat"
escape=1
"$mutter_key" down $escape up $escape sleep 1000

install_test_model
start_account_service
sign_in shell@example.com

wav=$(awk -F'\t' '$3 == "exact" { print $1; exit }' "$fixtures/speech/manifest.tsv")
field_has_text() { [[ -n $(field_text) ]]; }
ends_in_x() { [[ $(field_text) == *x ]]; }
clipboard_back() { [[ $(wl-paste -n 2>/dev/null) == "kept on the clipboard" ]]; }
# One remote-desktop session presses and releases: mutter refuses a release from another.
speech_ms=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(int(1000 * w.getnframes() / w.getframerate()))' \
  "$fixtures/speech/$wav")
held() {
  "$mutter_key" down $left_alt sleep $((speech_ms + 900)) up $left_alt &
  local key=$!
  sleep 0.3
  paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
  wait $key
}
toggled() {
  "$murmelo" dictate toggle
  paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
  sleep 0.3
  "$murmelo" dictate toggle
}

# Into a native Wayland field, dictated by DICTATE: the dictation's text arrives, the field
# keeps the focus, and the clipboard holds what it held before.
dictate_into_field() {  # dictate_into_field DICTATE
  QT_QPA_PLATFORM=wayland start_text_field
  sleep 0.5
  echo -n "kept on the clipboard" | wl-copy
  local before
  before=$("$murmelo" history list --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')
  "$1"
  wait_for 15 field_has_text || fail "$1: nothing was pasted"
  local said
  said=$("$murmelo" history list --json |
    python3 -c 'import json,sys; h=json.load(sys.stdin); print(h[0]["text"] if len(h) > '"$before"' else "")')
  [[ -n $said && $(field_text) == "$said" ]] || fail "$1: pasted '$(field_text)', dictated '$said'"
  "$mutter_key" down 45 up 45
  wait_for 5 ends_in_x || fail "$1: the field lost the focus ('$(field_text)')"
  wait_for 5 clipboard_back || fail "$1: the clipboard holds '$(wl-paste -n 2>&1)'"
  local field_pid=$FIELD_PID
  kill "$field_pid" 2>/dev/null || true
  wait "$field_pid" 2>/dev/null || true
}

doctor_says() {  # doctor_says CHECK VERDICT PHRASE
  "$murmelo" doctor --json --quick >"$work/report.json" || true
  python3 - "$work/report.json" "$@" <<'PY' || fail "doctor: $(cat "$work/report.json")"
import json, sys
checks = {c["id"]: c for c in json.load(open(sys.argv[1]))["checks"]}
c = checks[sys.argv[2]]
text = c["detail"] + " " + c.get("fix", "") + " " + " ".join(c.get("passedOver", []))
assert c["verdict"] == sys.argv[3] and sys.argv[4] in text, c
PY
}

unset QT_QPA_PLATFORM
start_program murmelo.log
wait_for 30 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
wait_for 15 grep -q "hotkey installed" "$work/murmelo.log" || fail "no hotkey"
grep -q "session paths — key: GNOME Shell extension (press and release); keystroke: GNOME Shell extension keyboard; overlay: XWayland window" \
  "$work/murmelo.log" || fail "paths"
grep -q "hotkey installed — GNOME Shell extension (Alt_L)" "$work/murmelo.log" || fail "key source"

echo "-- Left Alt held, native Wayland field"
dictate_into_field held
doctor_says keys OK "GNOME Shell extension"
doctor_says paste OK "GNOME Shell extension keyboard"

echo "-- extension switched off while the program runs"
gnome-extensions disable "$uuid"
wait_for 10 grep -q "hotkey lost — the Murmelo extension was disabled" "$work/murmelo.log" ||
  fail "the program did not notice"
doctor_says keys FAIL "installed but not enabled"
dictate_into_field toggled
grep -q "Paste keystroke through the GNOME Shell extension failed" "$work/murmelo.log" ||
  fail "the paste did not fall back to mutter's keyboard"

echo "-- extension switched on again"
gnome-extensions enable "$uuid"
wait_for 10 bash -c "[[ \$(grep -c 'hotkey installed — GNOME Shell extension' '$work/murmelo.log') == 2 ]]" ||
  fail "the key did not come back"
"$mutter_key" sleep 300
dictate_into_field held
echo PASS
