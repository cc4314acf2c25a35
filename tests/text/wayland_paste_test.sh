#!/usr/bin/env bash
# `murmelo paste` on Wayland: in a headless sway, where /dev/uinput is out of reach, the text
# lands in the focused Wayland window through wl-copy and wtype, and the clipboard holds what
# it held before.
#   wayland_paste_test.sh MURMELO PASTE_TEST_WINDOW SUPPORT_DIR
set -euo pipefail
murmelo=$1 window=$2 support=$3
if [[ ${INSIDE_SESSION:-} != 1 ]]; then
  if [[ -w /dev/uinput ]]; then
    # The paste would take the uinput path, whose keys a headless sway never sees.
    echo "skipped: /dev/uinput is writable here"
    exit 77
  fi
  INSIDE_SESSION=1 exec "$support/with-sway.sh" -- "$0" "$@"
fi

# A headless sway has no keyboard; a desktop always has one, and clients set up their
# keyboard when the first appears. A virtual keyboard that idles through the test stands in
# for it (the key it would type after the sleep never comes).
wtype -s 100000 x &
keyboard_pid=$!
coproc WINDOW { QT_QPA_PLATFORM=wayland exec "$window"; }
trap 'kill "$WINDOW_PID" "$keyboard_pid" 2>/dev/null || true' EXIT
ask() {
  echo "$1" >&"${WINDOW[1]}"
  local reply
  read -r -t 10 reply <&"${WINDOW[0]}" || { echo "FAIL: no answer to '$1'" >&2; exit 1; }
  echo "$reply"
}
read -r -t 10 ready <&"${WINDOW[0]}" || { echo "FAIL: the test window did not start" >&2; exit 1; }
[[ $ready == ready* ]] || { echo "FAIL: test window said '$ready'" >&2; exit 1; }
sleep 0.5

printf 'before' | wl-copy
"$murmelo" paste "Grüße aus Wayland"
reply=$(ask text)
[[ $reply == "text Grüße aus Wayland" ]] || { echo "FAIL: the field holds '$reply'" >&2; exit 1; }
for _ in $(seq 1 30); do
  [[ $(wl-paste --no-newline 2>/dev/null) == before ]] && break
  sleep 0.1
done
clipboard=$(wl-paste --no-newline)
[[ $clipboard == before ]] || { echo "FAIL: the clipboard holds '$clipboard' afterwards" >&2; exit 1; }
echo "wayland paste: ok"
