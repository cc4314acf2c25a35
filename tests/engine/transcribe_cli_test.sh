#!/usr/bin/env bash
# murmelo transcribe: words on stdout, --json with segments and timings, one-line errors.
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

json=$("$murmelo" transcribe --model "$model" --threads 1 --json "$fixtures/speech/$wav")
for key in '"segments"' '"start"' '"end"' '"language": "en"' '"load"' '"mel"' '"encode"' '"decode"' '"total"' \
           '"decodedTokens"'; do
  grep -q "$key" <<<"$json" || { echo "--json lacks $key: $json"; exit 1; }
done

for args in "--model /nonexistent.bin $fixtures/speech/$wav" "--model $model /nonexistent.wav" \
            "--model $fixtures/speech/$wav $fixtures/speech/$wav"; do
  # shellcheck disable=SC2086
  if err=$("$murmelo" transcribe $args 2>&1 >/dev/null); then echo "succeeded: $args"; exit 1; fi
  [[ $(wc -l <<<"$err") -eq 1 ]] || { echo "error is not one line: $err"; exit 1; }
done
echo ok
