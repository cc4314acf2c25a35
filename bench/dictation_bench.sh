#!/usr/bin/env bash
# Latency and idle cost of the whole program, on a private X server, sound server, secret
# service and account service, with the trained test model:
#   - key-up to text in another client's field over COUNT dictations of about 2.5 s each
#     (median and worst), split into the program's own steps (stop, clipboard snapshot,
#     transcription, clean-up, paste keystroke): once with the key let go 50 ms after the
#     speech, before the program counts the quiet as a pause, and once 0.6 s after it, when
#     the recording so far is transcribed while the key is still held;
#   - each series twice, with "Show words while speaking" off and then on (the preference is
#     switched in the running program), with the program's CPU while the key is held and the
#     live lines it showed;
#   - 60 s of idling: CPU time, wake-ups, open microphone streams and resident memory.
#   bench/dictation_bench.sh BUILD_DIR [COUNT] [IDLE_SECONDS] [SIZE MODEL_FILE [SPEECH_SECONDS]]
# LIVE="off on" (the default) names the live-text settings to run, in order; DICTATIONS=DIR
# plays the WAVs that DIR/manifest.tsv lists (bench/make_live_dictations.py) in place of the
# test model's fixtures.
# SIZE and MODEL_FILE time another model in place of the trained one, installed as that
# variant (base.en, small.en...). With a random model of a big shape that always says the same
# ten words (scripts/model/make_random_model.py --says 10), the figures are those of that
# shape's encoder and a ten-word phrase:
#   /usr/bin/python3 scripts/model/make_random_model.py --shape base --says 10 --seed 1 b.bin
#   bench/dictation_bench.sh build/release 10 60 base.en b.bin
# A Parakeet (GGUF) file is installed as the catalogue variant SIZE names instead; with random
# weights of a published shape the figures are that shape's encoder and transducer:
#   /usr/bin/python3 scripts/model/make_random_parakeet.py --shape 110m --wtype q8_0 --seed 1 p.gguf
#   bench/dictation_bench.sh build/release 10 60 nvidia_parakeet-tdt_ctc-110m_q8_0 p.gguf 5
# SPEECH_SECONDS makes each dictation that long, the phrases joined end to end (Whisper's cost
# barely moves with it, Parakeet's grows with it); without it each is one phrase of about 1 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${MURMELO_BENCH_INNER:-} ]]; then
  build=$(cd "${1:?usage: dictation_bench.sh BUILD_DIR [COUNT] [IDLE_SECONDS] [SIZE MODEL_FILE]}" && pwd)
  [[ -z ${5:-} ]] || set -- "$1" "${2:-10}" "${3:-60}" "$4" "$(realpath "$5")" "${@:6}"
  export MURMELO_BENCH_INNER=1 MURMELO_BENCH_BUILD=$build
  exec "$root/tests/support/with-xvfb.sh" --tray -- "$root/tests/support/with-keyring.sh" -- \
    "$root/tests/support/with-pulse.sh" -- "$0" "$@"
fi
build=$MURMELO_BENCH_BUILD
count=${2:-10}
idle_seconds=${3:-60}
model_size=${4:-} model_file=${5:-} speech_seconds=${6:-}
live_settings=${LIVE:-off on}
source "$root/bench/bench-session.sh" dictation_bench
# Each live line shown is logged, so the log tells how many a series showed.
export QT_LOGGING_RULES="murmelo.live.debug=true"

if [[ -n $model_file && $(head -c 4 "$model_file") == GGUF ]]; then
  # The catalogue's file name of a Parakeet variant: nvidia_parakeet-tdt-0.6b-v2_q8_0 is
  # parakeet-tdt-0.6b-v2-Q8_0.gguf, the one without _q8_0 the -F16 file.
  name=${model_size#nvidia_}
  if [[ $name == *_q8_0 ]]; then name=${name%_q8_0}-Q8_0.gguf; else name=$name-F16.gguf; fi
  install_model "$model_size" "$name" "$model_file"
elif [[ -n $model_file ]]; then
  install_test_model "$model_size" "$model_file"
else
  install_test_model
fi
start_account_service
sign_in bench@example.com
start_text_field
# The program with live text LIVE (on or off), its model loaded and its key watched; the
# preference is read at start, so each setting gets a program of its own.
start_with_live() {
  local enabled=false
  [[ $1 == on ]] && enabled=true
  "$murmelo" prefs set --bool mu.general.overlayLiveText "$enabled" >/dev/null
  start_program murmelo.log
  wait_for 120 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
  wait_for 10 grep -q "hotkey installed" "$work/murmelo.log" || fail "no hotkey"
  sleep 2  # the speed probe that decides whether live passes keep up
}

if [[ -n ${DICTATIONS:-} ]]; then
  mapfile -t wavs < <(awk -F'\t' -v dir="$DICTATIONS" '!/^#/ { print dir "/" $1 }' "$DICTATIONS/manifest.tsv")
else
  mapfile -t wavs < <(awk -F'\t' -v dir="$fixtures/speech" '$3 == "exact" && $1 ~ /^seen/ { print dir "/" $1 }' \
    "$fixtures/speech/manifest.tsv")
fi
if [[ -n $speech_seconds ]]; then
  # Phrases joined with a short breath between them (shorter than a pause), each dictation
  # starting at another phrase, until the speech is SPEECH_SECONDS long.
  sox -n -r 16000 -c 1 -b 16 "$work/breath.wav" trim 0 0.15
  long=()
  for ((i = 0; i < ${#wavs[@]}; i++)); do
    parts=() length=0 j=$i
    while awk "BEGIN { exit !($length < $speech_seconds) }"; do
      wav=${wavs[j % ${#wavs[@]}]}
      parts+=("$wav" "$work/breath.wav")
      length=$(awk "BEGIN { print $length + $(soxi -D "$wav") + 0.15 }")
      j=$((j + 1))
    done
    sox "${parts[@]::${#parts[@]}-1}" "$work/long-$i.wav" || fail "sox could not join the phrases"
    long+=("$work/long-$i.wav")
  done
  wavs=("${long[@]}")
  echo "Dictations of $(soxi -D "${wavs[0]}") s of speech each"
fi
ticks() { awk '{ print $14 + $15 }' "/proc/$program/stat"; }
# series PAUSE_MS LIVE: COUNT dictations released PAUSE_MS after the speech with live text
# LIVE (on or off), and their figures.
series() {
  local pause=$1 live=$2 i released changed held_from ticks_from held_ticks=0 held_ns=0
  local lines_before
  lines_before=$(grep -c "live text at" "$work/murmelo.log" || true)
  : >"$work/latency"
  for ((i = 0; i < count; i++)); do
    field clear >/dev/null
    echo watch >&"$field_to"
    held_from=$(date +%s%N) ticks_from=$(ticks)
    released=$(dictate "${wavs[i % ${#wavs[@]}]}" "$pause")
    held_ticks=$((held_ticks + $(ticks) - ticks_from))
    held_ns=$((held_ns + $(date +%s%N) - held_from))
    read -r -t 15 _ changed <&"$field_from" || fail "dictation $i pasted nothing"
    echo $(((changed - released) / 1000)) >>"$work/latency"
    sleep 1.2  # the pasted display and the clipboard restore end
  done
  echo "Key-up $pause ms after the speech to text in the field, live text $live, $count dictations (ms):"
  python3 -c "print(f'  CPU while the key is held  {$held_ticks / $(getconf CLK_TCK) / ($held_ns / 1e9):.2f} cores')"
  echo "  live lines shown           $(($(grep -c "live text at" "$work/murmelo.log" || true) - lines_before))"
  grep -o 'dictation timings — .*' "$work/murmelo.log" | tail -n "$count" >"$work/steps"
  python3 - "$work/latency" "$work/steps" <<'PY'
import re, statistics, sys
latency = [float(x) for x in open(sys.argv[1]).read().split()]
steps = {}
for line in open(sys.argv[2]):
    for name, value in re.findall(r"(\w+)=([\d.]+)", line):
        steps.setdefault(name, []).append(float(value))
def row(name, values):
    print(f"  {name:<24} median {statistics.median(values):8.1f}   worst {max(values):8.1f}")
row("key-up to text in field", latency)
for name in ["stop", "snapshot", "transcription", "cleanup", "paste", "total"]:
    if name in steps:
        row(name, steps[name])
if "total" in steps and "transcription" in steps:
    rest = [t - e for t, e in zip(steps["total"], steps["transcription"])]
    row("total minus engine", rest)
PY
}
first=1
for live in $live_settings; do
  ((first)) || stop_program
  first=0
  start_with_live "$live"
  for pause in 50 600; do series "$pause" "$live"; done
done
echo "  (load average: $(cut -d' ' -f1-3 /proc/loadavg))"

switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$program/status"; }
sleep 3
cpu_before=$(ticks) switches_before=$(switches)
sleep "$idle_seconds"
cpu_after=$(ticks) switches_after=$(switches)
hz=$(getconf CLK_TCK)
echo "Idle for $idle_seconds s:"
python3 -c "print(f'  CPU time                 {($cpu_after - $cpu_before) / $hz:.2f} s')"
python3 -c "print(f'  main-thread wake-ups     {($switches_after - $switches_before) / $idle_seconds:.1f} per second')"
# Streams of clients; the test microphone's own remapping shows as one without a client.
echo "  open microphone streams  $(pactl list short source-outputs | awk '$3 != "-"' | wc -l)"
echo "  resident memory          $(awk '/VmRSS/ { printf "%.1f MB", $2 / 1024 }' "/proc/$program/status") (${model_size:-tiny test} model loaded)"
