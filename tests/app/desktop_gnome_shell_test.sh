#!/usr/bin/env bash
# Dictation on GNOME's Wayland session with Murmelo's shell extension, in a headless
# gnome-shell with XWayland: Left Alt held on the seat (through mutter's remote desktop, as
# a keyboard would) while speech plays, the press and release seen by the extension, the
# words typed through the extension's keyboard into a native Wayland field and an XWayland
# one, each keeping the focus; the clipboard as it was; the doctor naming the extension.
# Then the extension switched off while the program runs: the overlay says keys cannot be
# observed, the doctor says why, and dictation goes on through the next paths (the toggle
# command, mutter's keyboard); switched on again, the key comes back.
# With ROOT, the shell is the newer one of that Debian root (scripts/debian13-root.sh), the
# program still this machine's; the test is skipped unless MURMELO_NEWER_DESKTOPS=1 asks for
# it and such a root has been made. (Under GNOME 48 the first dictation sometimes pastes
# nothing into the native field, about one run in four: the history has the words and the
# keystroke was typed without error, so the field read an empty clipboard or missed the
# keystroke. The test stays out of the suite until it passes every time.)
#   desktop_gnome_shell_test.sh MURMELO MUTTER_KEY TEXT_WINDOW ACCOUNTD FIXTURES SUPPORT_DIR EXTENSION [ROOT]
set -euo pipefail
murmelo=$1 mutter_key=$2 text_window=$3 accountd=$4 fixtures=$5 support=$6 extension=$7
root=${8:-}
[[ -f $fixtures/models/tiny-words.bin ]] || exit 77
if [[ -n $root ]]; then
  [[ ${MURMELO_NEWER_DESKTOPS:-} == 1 && -f $root/.murmelo-root-complete && $(id -u) == 0 ]] ||
    exit 77
else
  command -v gnome-shell >/dev/null || exit 77
fi
if [[ ${INSIDE_SESSION:-} != 1 ]]; then
  export INSIDE_SESSION=1
  exec "$support/with-keyring.sh" -- "$support/with-pulse.sh" -- \
    "$support/with-mutter.sh" --keep-bus --shell --extension "$extension" ${root:+--root "$root"} \
    -- "$0" "$@"
fi
work=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  echo "--- murmelo log"; cat "$work"/murmelo*.log 2>/dev/null || true
  print_program_stacks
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

source "$support/desktop-dictation.sh"
test_clipboard=x11  # the clipboard through XWayland, which takes no focus
type_x() { "$mutter_key" down 45 up 45; }

# One remote-desktop session presses and releases: mutter refuses a release from another.
# The speech starts once the key is down and the key comes up once the speech has played,
# whatever the load.
held() {
  local fifo=$work/key.fifo release key
  rm -f "$fifo" "$work/key.out"
  mkfifo "$fifo"
  "$mutter_key" down $left_alt wait up $left_alt <"$fifo" >"$work/key.out" &
  key=$!
  exec {release}>"$fifo"
  wait_for 15 grep -q waiting "$work/key.out" || fail "Left Alt did not go down"
  sleep 0.3
  paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
  sleep 0.3
  echo >&"$release"
  exec {release}>&-
  wait $key
}

unset QT_QPA_PLATFORM
start_program murmelo.log
wait_for 30 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
wait_for 15 grep -q "hotkey installed" "$work/murmelo.log" || fail "no hotkey"
grep -q "session paths — key: GNOME Shell extension (press and release); keystroke: GNOME Shell extension keyboard; overlay: XWayland window" \
  "$work/murmelo.log" || fail "paths"
grep -q "hotkey installed — GNOME Shell extension (Alt_L)" "$work/murmelo.log" || fail "key source"

# mutter's remote-desktop sessions open now (GNOME shows its screen-sharing indicator while
# there is one); the test's own key injection holds one throughout.
rd_sessions() {
  gdbus introspect --session -d org.gnome.Mutter.RemoteDesktop \
    -o /org/gnome/Mutter/RemoteDesktop/Session | grep -c "^  node "
}
sessions_are() { [[ $(rd_sessions) == "$1" ]]; }

echo "-- Left Alt held, native Wayland field"
dictate_into_field wayland held
sessions_are 1 || fail "a remote-desktop session is open while the extension types ($(rd_sessions))"
echo "-- Left Alt held, XWayland field"
dictate_into_field xcb held
run_doctor
doctor_says keys OK "GNOME Shell extension"
doctor_says paste OK "GNOME Shell extension keyboard"

echo "-- the words wait until the user lets go of the modifiers"
# Right Alt held from the end of a toggled dictation until after its transcription would be
# pasted: typed at once, the field would get Ctrl+Alt+V and nothing.
toggled_with_alt_held() {
  "$murmelo" dictate toggle
  paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
  sleep 0.3
  "$mutter_key" down $right_alt sleep 2000 up $right_alt &
  local alt=$!
  sleep 0.2
  "$murmelo" dictate toggle
  wait $alt
}
right_alt=100
dictate_into_field wayland toggled_with_alt_held

echo "-- another key during a hold reaches the window whole"
# Left Alt held, then X pressed and released: the hold ends there (too short to dictate)
# and X reaches the desktop as a press and a release. A press alone would leave X down on
# the seat for good, and the desktop would drop every later X as a repeat.
QT_QPA_PLATFORM=wayland start_text_field
sleep 0.5
before=$(history_count)
"$mutter_key" down $left_alt sleep 300 down 45 up 45 sleep 300 up $left_alt sleep 1000
[[ $(history_count) == "$before" ]] || fail "Alt+X during a hold was taken for a dictation"
typed=$(field_text)
type_x
ends_in_more_x() { [[ $(field_text) == "${typed}x" ]]; }
wait_for 5 ends_in_more_x || fail "X was left down by Alt+X during a hold ('$typed', then '$(field_text)')"
kill "$FIELD_PID" 2>/dev/null || true

echo "-- extension switched off while the program runs"
gnome-extensions disable "$uuid"
wait_for 10 grep -q "hotkey lost — the Murmelo extension was disabled" "$work/murmelo.log" ||
  fail "the program did not notice"
run_doctor
doctor_says keys FAIL "installed but not enabled"
dictate_into_field wayland toggled
grep -q "Paste keystroke through the GNOME Shell extension failed" "$work/murmelo.log" ||
  fail "the paste did not fall back to mutter's keyboard"
sessions_are 2 || fail "no remote-desktop session stood in for the extension ($(rd_sessions))"

echo "-- extension switched on again"
gnome-extensions enable "$uuid"
wait_for 10 bash -c "[[ \$(grep -c 'hotkey installed — GNOME Shell extension' '$work/murmelo.log') == 2 ]]" ||
  fail "the key did not come back"
"$mutter_key" sleep 300
dictate_into_field wayland held
wait_for 5 sessions_are 1 || fail "the stand-in session stayed open with the extension back ($(rd_sessions))"
echo PASS
