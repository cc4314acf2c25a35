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
grep -qx $'openai_whisper-base.en\tWhisper Base (EN)\t148 MB\tnot installed' <<<"$out" ||
  fail "catalogue row: $out"
[[ $(grep -c "not installed" <<<"$out") -ge 12 ]] || fail "not every variant listed: $out"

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
grep -qx $'openai_whisper-base.en\tWhisper Base (EN)\t148 MB\tinstalled, active' <<<"$out" ||
  fail "list: $out"

if "$murmelo" models download openai_whisper-nope 2>/dev/null; then fail "unknown variant accepted"; fi
