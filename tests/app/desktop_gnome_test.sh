#!/usr/bin/env bash
# Dictation on GNOME's Wayland session, in a headless mutter with XWayland: GNOME 43 gives no
# program a key with its release, so dictation is toggled by the command a custom shortcut
# runs (the shortcut itself is gnome-settings-daemon's, not running here); the program runs
# through XWayland so its overlay never takes the focus and its clipboard needs no focus;
# the words typed through mutter's remote-desktop keyboard into an XWayland field and a
# native Wayland one, each keeping the focus; the clipboard as it was; the doctor's verdicts.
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
  print_program_stacks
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

source "$support/desktop-dictation.sh"
test_clipboard=x11  # the clipboard through XWayland, which takes no focus
type_x() { "$mutter_key" down 45 up 45; }

# The program chooses XWayland itself; the test's own windows say which platform they use.
unset QT_QPA_PLATFORM
start_program murmelo.log
wait_for 30 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
grep -q "session paths — key: nothing observes the key; keystroke: mutter remote-desktop keyboard; overlay: XWayland window" \
  "$work/murmelo.log" || fail "paths"

echo "-- XWayland field"
dictate_into_field xcb toggled
echo "-- native Wayland field"
dictate_into_field wayland toggled

echo "-- doctor"
run_doctor
doctor_says session OK "Wayland (GNOME)"
doctor_says keys FAIL "GNOME shortcut"
doctor_says paste OK "mutter remote-desktop keyboard"
doctor_says overlay OK "XWayland window"
echo PASS
