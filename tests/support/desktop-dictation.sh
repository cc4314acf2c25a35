# Steps the desktop tests share, sourced after dictation-session.sh: dictation into a text
# field of a given Qt platform, checked the same way on every desktop, and the doctor's
# verdicts. Needs `murmelo`, `fixtures`, `work` and `fail` from the caller, and a function
# `type_x` that types the letter x through the desktop's own key injection.

wav=$(awk -F'\t' '$3 == "exact" { print $1; exit }' "$fixtures/speech/manifest.tsv")
field_has_text() { [[ -n $(field_text) ]]; }
ends_in_x() { [[ $(field_text) == *x ]]; }
# The test's own copy and read of the clipboard. Without data-control (GNOME) the
# wl-clipboard tools show a surface to get the keyboard focus, which GNOME 48 sometimes
# neither gives (wl-copy then waits for good) nor hands back to the field; XWayland's
# clipboard, which mutter shares with Wayland applications, moves no focus. A caller sets
# test_clipboard=x11 for that.
test_copy() {
  if [[ ${test_clipboard:-wayland} == x11 ]]; then
    xclip -selection clipboard -i >/dev/null 2>&1
  else
    wl-copy
  fi
}
test_clipboard_text() {
  if [[ ${test_clipboard:-wayland} == x11 ]]; then
    xclip -selection clipboard -o 2>/dev/null
  else
    wl-paste -n 2>/dev/null
  fi
}
clipboard_back() { [[ $(test_clipboard_text) == "kept on the clipboard" ]]; }

# Dictation by the command a desktop shortcut runs, while the speech plays.
toggled() {
  "$murmelo" dictate toggle
  paplay --device="$MURMELO_TEST_SINK" "$fixtures/speech/$wav"
  sleep 0.3
  "$murmelo" dictate toggle
}

history_count() {
  "$murmelo" history list --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'
}

# In a field of the given Qt platform, dictated by the function DICTATE: the dictation's text
# as the history keeps it arrives (the words are the engine's to get right, which the
# end-to-end test checks), the field keeps the focus (a key typed afterwards lands there
# too), and the clipboard holds what it held before.
dictate_into_field() {  # dictate_into_field PLATFORM DICTATE
  local platform=$1 dictate=$2 before said field_pid
  echo -n "kept on the clipboard" | test_copy
  QT_QPA_PLATFORM=$platform start_text_field
  sleep 0.5
  before=$(history_count)
  "$dictate"
  wait_for 15 field_has_text || fail "$platform, $dictate: nothing was pasted"
  said=$("$murmelo" history list --json |
    python3 -c 'import json,sys; h=json.load(sys.stdin); print(h[0]["text"] if len(h) > int(sys.argv[1]) else "")' "$before")
  [[ -n $said && $(field_text) == "$said" ]] ||
    fail "$platform, $dictate: pasted '$(field_text)', dictated '$said'"
  type_x
  wait_for 5 ends_in_x || fail "$platform, $dictate: the field lost the focus ('$(field_text)')"
  wait_for 5 clipboard_back || fail "$platform, $dictate: the clipboard holds '$(test_clipboard_text)'"
  field_pid=$FIELD_PID
  kill "$field_pid" 2>/dev/null || true
  wait "$field_pid" 2>/dev/null || true
}

run_doctor() { "$murmelo" doctor --json --quick >"$work/report.json" || true; }

# In the last run_doctor's report, the verdict on CHECK is VERDICT and PHRASE is in what it
# says about it (its detail, its fix or the paths it passed over).
doctor_says() {  # doctor_says CHECK VERDICT PHRASE
  python3 - "$work/report.json" "$@" <<'PY' || fail "doctor: $(cat "$work/report.json")"
import json, sys
checks = {c["id"]: c for c in json.load(open(sys.argv[1]))["checks"]}
c = checks[sys.argv[2]]
text = c["detail"] + " " + c.get("fix", "") + " " + " ".join(c.get("passedOver", []))
assert c["verdict"] == sys.argv[3] and sys.argv[4] in text, c
PY
}
