#!/usr/bin/env bash
# murmelo transcribe: words on stdout, --json with segments and timings, nothing for noise
# unless the voice gate is off, one-line errors.
set -euo pipefail
murmelo=$1
fixtures=$2
model=$fixtures/models/tiny-words.bin
[[ -f $model ]] || exit 77
wav=$(awk -F'\t' '$3 == "exact" { print $1; exit }' "$fixtures/speech/manifest.tsv")
expected=$(awk -F'\t' '$3 == "exact" { print $2; exit }' "$fixtures/speech/manifest.tsv")

text=$("$murmelo" transcribe --model "$model" "$fixtures/speech/$wav")
normalised=$(tr 'A-Z' 'a-z' <<<"$text" | tr -cd 'a-z0-9 \n' | xargs)
[[ $normalised == "$expected" ]] || { echo "got '$text', want '$expected'"; exit 1; }

json=$("$murmelo" transcribe --model "$model" --threads 1 --json --no-voice-gate "$fixtures/speech/$wav")
for key in '"segments"' '"start"' '"end"' '"language": "en"' '"load"' '"mel"' '"encode"' '"decode"' '"total"' \
           '"decodedTokens"'; do
  grep -q "$key" <<<"$json" || { echo "--json lacks $key: $json"; exit 1; }
done

# Steady loud noise: the model hears words in it, the voice gate keeps them out.
noise=$(mktemp --suffix=.wav)
trap 'rm -f "$noise"' EXIT
python3 - "$noise" <<'PY'
import math, random, struct, sys, wave
random.seed(3)
b = 0.0
frames = bytearray()
for i in range(5 * 16000):
    b = 0.995 * b + random.gauss(0, 1)
    frames += struct.pack('<h', max(-32767, min(32767, int(b * 1200))))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(16000); w.writeframes(bytes(frames))
PY
gated=$("$murmelo" transcribe --model "$model" "$noise")
[[ -z $gated ]] || { echo "noise gave '$gated' through the voice gate"; exit 1; }
ungated=$("$murmelo" transcribe --model "$model" --no-voice-gate "$noise")
[[ -n $ungated ]] || { echo "--no-voice-gate: the noise no longer fools the model, the check shows nothing"; exit 1; }

# A Parakeet model file (GGUF) goes through the same command. Random weights: it says made-up
# words ("w12 x13 …"), timed word by word.
parakeet=$(mktemp --suffix=.gguf)
trap 'rm -f "$noise" "$parakeet"' EXIT
/usr/bin/python3 "$fixtures/../../scripts/model/make_random_parakeet.py" --shape test --seed 3 "$parakeet"
said=$("$murmelo" transcribe --model "$parakeet" "$fixtures/speech/$wav")
[[ $said =~ w[0-9]+ ]] || { echo "the Parakeet model said '$said'"; exit 1; }
json=$("$murmelo" transcribe --model "$parakeet" --json "$fixtures/speech/$wav")
for key in '"family": "parakeet"' '"words"' '"segments"' '"language": "en"' '"encode"' '"decodedTokens"'; do
  grep -q "$key" <<<"$json" || { echo "--json of a Parakeet model lacks $key: $json"; exit 1; }
done
gated=$("$murmelo" transcribe --model "$parakeet" "$noise")
[[ -z $gated ]] || { echo "noise gave '$gated' through the voice gate with the Parakeet model"; exit 1; }
truncated=$(mktemp --suffix=.gguf)
head -c 100000 "$parakeet" >"$truncated"
if err=$("$murmelo" transcribe --model "$truncated" "$fixtures/speech/$wav" 2>&1 >/dev/null); then
  echo "a truncated Parakeet file loaded"; exit 1
fi
rm -f "$truncated"
[[ $err == *"invalid model file: truncated"* && $(wc -l <<<"$err") -eq 1 ]] || { echo "truncated file: $err"; exit 1; }

for args in "--model /nonexistent.bin $fixtures/speech/$wav" "--model $model /nonexistent.wav" \
            "--model $fixtures/speech/$wav $fixtures/speech/$wav"; do
  # shellcheck disable=SC2086
  if err=$("$murmelo" transcribe $args 2>&1 >/dev/null); then echo "succeeded: $args"; exit 1; fi
  [[ $(wc -l <<<"$err") -eq 1 ]] || { echo "error is not one line: $err"; exit 1; }
done
echo ok
