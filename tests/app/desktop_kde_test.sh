#!/usr/bin/env bash
# Dictation on KDE Plasma's Wayland session, in a headless KWin with XWayland: the key held
# through KWin's fake input (as a keyboard would) while speech plays, the key seen through
# the GlobalShortcuts portal, the words typed through KWin's fake input (granted here to
# every client, as the installed desktop file grants it to Murmelo; the RemoteDesktop portal,
# which may ask for consent, is never opened) into a native Wayland text field and then an
# XWayland one, which keep the focus; the clipboard as it was before; the portal restarting
# mid-session; and the doctor naming those paths.
#   desktop_kde_test.sh MURMELO FAKE_INPUT_KEY TEXT_WINDOW ACCOUNTD FIXTURES SUPPORT_DIR
set -euo pipefail
murmelo=$1 fake_key=$2 text_window=$3 accountd=$4 fixtures=$5 support=$6
[[ -f $fixtures/models/tiny-words.bin ]] || exit 77
if [[ ${INSIDE_SESSION:-} != 1 ]]; then
  export INSIDE_SESSION=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
  exec "$support/with-keyring.sh" -- "$support/with-pulse.sh" -- \
    "$support/with-kwin.sh" --keep-bus -- "$0" "$@"
fi
work=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  echo "--- murmelo log"; cat "$work"/murmelo*.log 2>/dev/null || true
  print_program_stacks
  echo "--- kwin log"; tail -20 "$KWIN_TEST_LOG" || true
  exit 1
}
source "$support/dictation-session.sh"
trap 'stop_session; rm -rf "$work"' EXIT

install_test_model
start_account_service
sign_in kde@example.com

source "$support/desktop-dictation.sh"
type_x() { "$fake_key" down 45 up 45; }

# Holds the shortcut bound for Left Alt (Ctrl+Alt+Space: the desktop binds no modifier
# alone) on the compositor's seat while the speech plays into the microphone.
ctrl=29 space=57
held() {
  "$fake_key" down $ctrl down $left_alt down $space sleep 300
  paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
  "$fake_key" sleep 300 up $space up $left_alt up $ctrl
}

# In a real session the portal runs from the login on; here it starts on its first call.
gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
  -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.RemoteDesktop version \
  >/dev/null || fail "no desktop portal"
start_program murmelo.log
wait_for 30 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
wait_for 15 grep -q "hotkey installed" "$work/murmelo.log" || fail "no hotkey"
grep -q "session paths — key: GlobalShortcuts portal (press and release); keystroke: KWin fake input" \
  "$work/murmelo.log" || fail "paths"
! grep -q "RemoteDesktop portal keyboard" "$work/murmelo.log" || fail "the RemoteDesktop portal was opened"
grep -q "hotkey installed — GlobalShortcuts portal (.*Space)" "$work/murmelo.log" || fail "key source"

echo "-- native Wayland field"
dictate_into_field wayland held
echo "-- XWayland field"
dictate_into_field xcb held

# The desktop portal going away mid-session (a crash, an update): the program notices and
# asks the portal the bus starts anew for the key again, and holding it dictates as before.
echo "-- the portal restarts"
portal=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
  -m org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.portal.Desktop |
  sed 's/.*uint32 \([0-9]*\).*/\1/')
kill "$portal"
wait_for 10 grep -q "hotkey lost — the desktop portal went away" "$work/murmelo.log" ||
  fail "the program did not notice"
key_back() { [[ $(grep -c "hotkey installed — GlobalShortcuts portal" "$work/murmelo.log") == 2 ]]; }
# The new portal may refuse the first request while its backend still holds the old
# session; the program asks again until it is answered.
wait_for 45 key_back || fail "the key was not asked for again"
dictate_into_field wayland held

echo "-- doctor"
run_doctor
doctor_says session OK "Wayland (KDE)"
doctor_says keys OK "GlobalShortcuts portal"
doctor_says keys OK "only keys typed into X11 windows"
doctor_says paste OK "KWin fake input"
doctor_says overlay OK "layer-shell"
echo PASS
