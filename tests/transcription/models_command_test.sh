#!/usr/bin/env bash
# `murmelo models download` and `murmelo models list` against the local server that
# tests/support/with-nginx.sh provides.
#   models_command_test.sh PATH/TO/murmelo
set -euo pipefail
murmelo=$1
: "${MURMELO_TEST_HTTP_ROOT:?run through tests/support/with-nginx.sh}"
export MURMELO_MODEL_BASE_URL=$MURMELO_TEST_HTTP_URL
export MURMELO_MODELS_DIR=$HOME/models
fail() { echo "FAIL: $*" >&2; exit 1; }

served=$MURMELO_TEST_HTTP_ROOT/ggerganov/whisper.cpp/resolve/main
mkdir -p "$served"
head -c 3500000 /dev/urandom >"$served/ggml-base.en.bin"
sha=$(sha256sum "$served/ggml-base.en.bin" | cut -d' ' -f1)

# Every catalogue model, none installed; the active one is the preference's.
out=$("$murmelo" models list)
[[ $(head -1 <<<"$out") == "Models in $MURMELO_MODELS_DIR:" ]] || fail "list heading: $out"
grep -qx $'openai_whisper-base.en\twhisper\tWhisper Base (EN)\t148 MB\tnot installed' <<<"$out" ||
  fail "catalogue row: $out"
grep -qx $'nvidia_parakeet-tdt-0.6b-v3_q8_0\tparakeet\tParakeet 0.6B v3, 8-bit\t740 MB\tnot installed' \
  <<<"$out" || fail "Parakeet row: $out"
[[ $(grep -c $'\twhisper\t.*not installed' <<<"$out") -ge 12 ]] || fail "Whisper rows missing: $out"
[[ $(grep -c $'\tparakeet\t.*not installed' <<<"$out") -eq 6 ]] || fail "Parakeet rows missing: $out"

# The catalogue names the published file by size and digest: another file is never installed.
if "$murmelo" models download openai_whisper-base.en 2>"$HOME/err"; then fail "unverified install"; fi
grep -q "bytes instead of 147964211" "$HOME/err" || fail "no reason given: $(cat "$HOME/err")"
[[ ! -e $MURMELO_MODELS_DIR/openai_whisper-base.en ]] || fail "folder made for a refused file"

"$murmelo" models download openai_whisper-base.en --sha256 "$sha" >"$HOME/out" 2>"$HOME/err" ||
  fail "download: $(cat "$HOME/err")"
cmp -s "$served/ggml-base.en.bin" "$MURMELO_MODELS_DIR/openai_whisper-base.en/ggml-base.en.bin" ||
  fail "installed file differs"
grep -q "100%" "$HOME/err" || fail "no progress shown: $(cat "$HOME/err")"

"$murmelo" prefs set mu.model.variant openai_whisper-base.en >/dev/null
out=$("$murmelo" models list)
grep -qx $'openai_whisper-base.en\twhisper\tWhisper Base (EN)\t148 MB\tinstalled, active' <<<"$out" ||
  fail "list: $out"

# A Parakeet file comes from its own repository. Its catalogue row has no digest (none is
# published), so without one from the server or the command line nothing is installed.
parakeet=$MURMELO_TEST_HTTP_ROOT/handy-computer/parakeet-tdt_ctc-110m-gguf/resolve/main
mkdir -p "$parakeet"
head -c 200000 /dev/urandom >"$parakeet/parakeet-tdt_ctc-110m-Q8_0.gguf"
if "$murmelo" models download nvidia_parakeet-tdt_ctc-110m_q8_0 2>"$HOME/err"; then
  fail "Parakeet file installed without a checksum"
fi
[[ ! -e $MURMELO_MODELS_DIR/nvidia_parakeet-tdt_ctc-110m_q8_0 ]] || fail "folder made for it"
sha=$(sha256sum "$parakeet/parakeet-tdt_ctc-110m-Q8_0.gguf" | cut -d' ' -f1)
"$murmelo" models download nvidia_parakeet-tdt_ctc-110m_q8_0 --sha256 "$sha" >/dev/null \
  2>"$HOME/err" || fail "Parakeet download: $(cat "$HOME/err")"
cmp -s "$parakeet/parakeet-tdt_ctc-110m-Q8_0.gguf" \
  "$MURMELO_MODELS_DIR/nvidia_parakeet-tdt_ctc-110m_q8_0/parakeet-tdt_ctc-110m-Q8_0.gguf" ||
  fail "installed Parakeet file differs"

if "$murmelo" models download openai_whisper-nope 2>/dev/null; then fail "unknown variant accepted"; fi
