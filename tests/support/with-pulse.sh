#!/usr/bin/env bash
# Runs a command with its own headless PulseAudio: a null sink "speaker" whose monitor,
# remapped as the source "mic", is the default input, so whatever is played into the sink
# is what the microphone hears. Private runtime, config and data folders; the server goes
# away with the command.
#   tests/support/with-pulse.sh -- COMMAND [ARGS...]
# The command sees PULSE_SERVER, and MURMELO_TEST_SINK / MURMELO_TEST_SOURCE.
set -euo pipefail
[[ ${1:-} == "--" ]] && shift

scratch=$(mktemp -d)
server_pid=
clock_pid=
cleanup() {
  if [[ -n $clock_pid ]]; then kill "$clock_pid" 2>/dev/null || true; fi
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  # A document portal the desktop's portal started may have mounted its FUSE file system
  # in this runtime folder.
  fusermount -uz "$scratch/runtime/doc" 2>/dev/null || umount -l "$scratch/runtime/doc" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
socket=$XDG_RUNTIME_DIR/pulse-native

# No default script: module-suspend-on-idle is never loaded (a suspended null sink drops
# what is played into it), nor anything that looks for hardware or a session bus.
cat >"$scratch/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=speaker rate=48000 channels=2
load-module module-remap-source source_name=mic master=speaker.monitor
set-default-sink speaker
set-default-source mic
PA
pulseaudio -n -F "$scratch/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --system=no --log-target=file:"$scratch/pulse.log" &
server_pid=$!

export PULSE_SERVER=unix:$socket MURMELO_TEST_SINK=speaker MURMELO_TEST_SOURCE=mic
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
if ! pactl info >/dev/null 2>&1; then
  echo "with-pulse: PulseAudio did not start" >&2
  cat "$scratch/pulse.log" >&2 || true
  exit 1
fi

# An idle null sink renders in blocks of up to two seconds, so a new recording would get its
# first samples that late. A sound card delivers samples continuously; silence played at a
# low latency makes the null sink do the same.
pacat --playback --latency-msec=10 --raw --format=s16le --rate=48000 --channels=2 \
  --client-name=with-pulse-clock </dev/zero &
clock_pid=$!
for _ in $(seq 1 100); do [[ -n $(pactl list short sink-inputs) ]] && break; sleep 0.02; done
# The first capture after the server starts waits for the sink's long opening block; take
# that wait here rather than in the command's first recording.
timeout 5 parec --raw --latency-msec=20 --device=mic 2>/dev/null | head -c 9600 >/dev/null || true

"$@"
