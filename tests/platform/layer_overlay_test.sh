#!/usr/bin/env bash
# The overlay on a layer-shell compositor: in a headless sway, with a Qt window focused,
# the overlay surface appears on the output and the window keeps the keyboard focus (keys
# typed before and after still reach its field).
#   layer_overlay_test.sh PROBE PASTE_TEST_WINDOW SUPPORT_DIR
set -euo pipefail
probe=$1 window=$2 support=$3
if [[ ${INSIDE_SESSION:-} != 1 ]]; then
  INSIDE_SESSION=1 exec "$support/with-sway.sh" -- "$0" "$@"
fi

# A desktop always has a keyboard; an idle virtual one stands in for it.
wtype -s 100000 x &
keyboard_pid=$!
coproc WINDOW { QT_QPA_PLATFORM=wayland exec "$window"; }
overlay_pid=
trap 'kill "$WINDOW_PID" "$keyboard_pid" $overlay_pid 2>/dev/null || true' EXIT
read -r -t 10 ready <&"${WINDOW[0]}" || { echo "FAIL: the test window did not start" >&2; exit 1; }
sleep 0.5
wtype before

report=$(mktemp)
"$probe" Bottom-right >"$report" &
overlay_pid=$!
for _ in $(seq 1 100); do [[ -s $report ]] && break; sleep 0.1; done
shown=$(cat "$report")
rm -f "$report"
[[ $shown == shown ]] || { echo "FAIL: overlay: '$shown'" >&2; exit 1; }

wtype ' after'
sleep 0.5  # the keys reach the window through the compositor, after wtype returns
echo text >&"${WINDOW[1]}"
read -r -t 10 reply <&"${WINDOW[0]}"
[[ $reply == "text before after" ]] || { echo "FAIL: the field holds '$reply'" >&2; exit 1; }
swaymsg -t get_tree | python3 -c '
import json, sys
def focused(node):
    if node.get("focused"): return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = focused(child)
        if found: return found
f = focused(json.load(sys.stdin)) or {}
if f.get("name") != "Paste test":
    sys.exit("FAIL: the focus is on " + repr(f.get("name")))
'
echo "layer overlay: ok"
