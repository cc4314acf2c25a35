#!/usr/bin/env bash
# Dictation on KDE Plasma's Wayland session, in a headless KWin with XWayland: the key held
# through KWin's fake input (as a keyboard would) while speech plays, the words typed through
# KWin's fake input (granted here to every client, as the installed desktop file grants it to
# Murmelo; the RemoteDesktop portal, which may ask for consent, is never opened) into a
# native Wayland text field and then an XWayland one, which keep the focus; the clipboard as
# it was before; and the doctor naming those paths.
# Plasma 5.27 (this machine's): the key seen through the GlobalShortcuts portal, which then
# restarts mid-session. With ROOT, Plasma 6 from that Debian root (scripts/debian13-root.sh),
# the program still this machine's: the key seen through KDE's own shortcut service, since
# Plasma 6's portal opens System Settings instead of binding, and a changed key bound at
# once, the old one dead; skipped unless MURMELO_NEWER_DESKTOPS=1 asks for it and such a
# root has been made.
#   desktop_kde_test.sh MURMELO FAKE_INPUT_KEY TEXT_WINDOW ACCOUNTD FIXTURES SUPPORT_DIR [ROOT]
set -euo pipefail
murmelo=$1 fake_key=$2 text_window=$3 accountd=$4 fixtures=$5 support=$6 root=${7:-}
[[ -f $fixtures/models/tiny-words.bin ]] || exit 77
if [[ -n $root ]]; then
  [[ ${MURMELO_NEWER_DESKTOPS:-} == 1 && -f $root/.murmelo-root-complete && $(id -u) == 0 ]] ||
    exit 77
fi
if [[ ${INSIDE_SESSION:-} != 1 ]]; then
  export INSIDE_SESSION=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
  exec "$support/with-keyring.sh" -- "$support/with-pulse.sh" -- \
    "$support/with-kwin.sh" --keep-bus ${root:+--root "$root"} -- "$0" "$@"
fi
work=$(mktemp -d)
fail() {
  echo "FAIL: $*"
  echo "--- murmelo log"; cat "$work"/murmelo*.log 2>/dev/null || true
  echo "--- history"; "$murmelo" history list --json 2>&1 | head -c 1500 || true
  echo "--- clipboard"; wl-paste -l 2>&1 || true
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

# Holds a shortcut on the compositor's seat while the speech plays into the microphone:
# the one bound for Left Alt (Ctrl+Alt+Space: the desktop binds no modifier alone), or the
# one for Left Super (Meta+Space). One fake-input device presses and releases: KWin 6 lets
# go of a device's keys when it goes away. The speech starts once the keys are down and they
# come up once it has played, whatever the load.
ctrl=29 space=57 meta=125
chord=($ctrl $left_alt)
held() {
  local fifo=$work/key.fifo release keys key down=() up=()
  for key in "${chord[@]}"; do down+=(down "$key"); up=(up "$key" "${up[@]}"); done
  rm -f "$fifo" "$work/key.out"
  mkfifo "$fifo"
  "$fake_key" "${down[@]}" down $space wait up $space "${up[@]}" <"$fifo" >"$work/key.out" &
  keys=$!
  exec {release}>"$fifo"
  wait_for 15 grep -q waiting "$work/key.out" || fail "the keys did not go down"
  sleep 0.3
  paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
  sleep 0.3
  echo >&"$release"
  exec {release}>&-
  wait $keys
}
if [[ -n $root ]]; then
  key_path="KDE global shortcut (press and release)" key_source="KDE global shortcut"
else
  key_path="GlobalShortcuts portal (press and release)" key_source="GlobalShortcuts portal"
fi

# In a real session the portal runs from the login on; here it starts on its first call.
gdbus call --session -d org.freedesktop.portal.Desktop -o /org/freedesktop/portal/desktop \
  -m org.freedesktop.DBus.Properties.Get org.freedesktop.portal.RemoteDesktop version \
  >/dev/null || fail "no desktop portal"
start_program murmelo.log
wait_for 30 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
wait_for 15 grep -q "hotkey installed" "$work/murmelo.log" || fail "no hotkey"
grep -q "session paths — key: $key_path; keystroke: KWin fake input" \
  "$work/murmelo.log" || fail "paths"
! grep -q "RemoteDesktop portal keyboard" "$work/murmelo.log" || fail "the RemoteDesktop portal was opened"
grep -q "hotkey installed — $key_source (Ctrl+Alt+Space)" "$work/murmelo.log" || fail "key source"

echo "-- native Wayland field"
dictate_into_field wayland held
echo "-- XWayland field"
dictate_into_field xcb held

if [[ -n $root ]]; then
  # Left Super in the hotkey tab: Meta+Space is bound at once, and Ctrl+Alt+Space no longer
  # dictates.
  echo "-- a changed key"
  "$murmelo" prefs set --string mu.hotkey.keyID left-command >/dev/null
  # What KDE's shortcut service now holds for the action: Qt's code of Meta+Space.
  meta_space_bound() {
    gdbus call --session -d org.kde.kglobalaccel -o /kglobalaccel \
      -m org.kde.KGlobalAccel.shortcut "['murmelo','push-to-talk','Murmelo','Hold to dictate']" |
      grep -q "268435488"
  }
  wait_for 10 meta_space_bound || fail "the new key was not bound"
  before=$(history_count)
  held
  sleep 3
  [[ $(history_count) == "$before" ]] || fail "the old key still dictates"
  chord=($meta)
  dictate_into_field wayland held
else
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
fi

echo "-- doctor"
run_doctor
doctor_says session OK "Wayland (KDE)"
doctor_says keys OK "$key_source"
doctor_says keys OK "only keys typed into X11 windows"
doctor_says paste OK "KWin fake input"
doctor_says overlay OK "layer-shell"
echo PASS
