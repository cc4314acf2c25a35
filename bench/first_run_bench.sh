#!/usr/bin/env bash
# A new user's first run, from the moment the walkthrough has its answer: the program starts
# with no model on disk, downloads the chosen one from a local server, checks and loads it,
# and the first dictation arrives in another client's field. Prints each stage's time from
# launch. The user's own clicks in the walkthrough are not part of it.
#   bench/first_run_bench.sh BUILD_DIR MODEL_FILE [VARIANT]
# MODEL_FILE is served as the variant's file (default openai_whisper-small): a real model, or
# one of the shape's size from scripts/model/make_random_model.py, whose words are noise
# but whose download, check, load and encode take the real time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${MURMELO_BENCH_INNER:-} ]]; then
  build=$(cd "${1:?usage: first_run_bench.sh BUILD_DIR MODEL_FILE [VARIANT]}" && pwd)
  model=$(realpath "${2:?usage: first_run_bench.sh BUILD_DIR MODEL_FILE [VARIANT]}")
  export MURMELO_BENCH_INNER=1 MURMELO_BENCH_BUILD=$build MURMELO_BENCH_MODEL=$model
  exec "$root/tests/support/with-xvfb.sh" --tray -- "$root/tests/support/with-keyring.sh" -- \
    "$root/tests/support/with-pulse.sh" -- "$0" "$@"
fi
build=$MURMELO_BENCH_BUILD
model=$MURMELO_BENCH_MODEL
variant=${3:-openai_whisper-small}
source "$root/bench/bench-session.sh" first_run_bench

file_name=ggml-${variant#openai_whisper-}.bin  # the catalogue's naming

# The hub's layout and its checksum header, served from the model's own folder.
served=$work/served/ggerganov/whisper.cpp/resolve/main
mkdir -p "$served"
ln -s "$model" "$served/$file_name"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sha=$(sha256sum "$model" | cut -d' ' -f1)
python3 - "$work/served" "$port" "$sha" <<'PY' 2>"$work/server.log" &
import functools, http.server, sys
root, port, sha = sys.argv[1], int(sys.argv[2]), sys.argv[3]
class Hub(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("X-Linked-Etag", f'"{sha}"')
        super().end_headers()
handler = functools.partial(Hub, directory=root)
http.server.ThreadingHTTPServer(("127.0.0.1", port), handler).serve_forever()
PY
pids+=($!)
export MURMELO_MODEL_BASE_URL=http://127.0.0.1:$port
export MURMELO_MODELS_DIR=$work/models
wait_for 10 curl -s -o /dev/null "$MURMELO_MODEL_BASE_URL/" || fail "the model server did not start"

"$murmelo" prefs set --string mu.model.variant "$variant" >/dev/null
"$murmelo" prefs set --bool mu.onboarding.hasSeen true >/dev/null
start_account_service
sign_in bench@example.com
start_text_field

now_ms() { echo $(($(date +%s%N) / 1000000)); }
launched=$(now_ms)
start_program murmelo.log
wait_for 10 grep -q "hotkey installed" "$work/murmelo.log" || fail "no hotkey"
wait_for 600 test -f "$MURMELO_MODELS_DIR/$variant/$file_name" || fail "the model was not installed"
downloaded=$(now_ms)
wait_for 600 grep -q "preload succeeded" "$work/murmelo.log" || fail "the model did not load"
ready=$(now_ms)

echo watch >&"$field_to"
speech=$(awk -F'\t' '$3 == "exact" && $1 ~ /^seen/ { print $1; exit }' "$fixtures/speech/manifest.tsv")
dictate "$fixtures/speech/$speech" >/dev/null
pasted=
# A model of random weights transcribes speech to nothing, which is not pasted.
if read -r -t 60 _ _ <&"$field_from"; then pasted=$(now_ms); fi

size_mb=$(($(stat -L -c %s "$model") / 1000000))
echo "First run of $variant ($size_mb MB) from a local server, ms after launch:"
printf '  %-34s %8d\n' "downloaded and checked" $((downloaded - launched)) \
  "loaded, ready to dictate" $((ready - launched))
if [[ -n $pasted ]]; then
  printf '  %-34s %8d\n' "first words in the field" $((pasted - launched))
  echo "  (which includes $(soxi -D "$fixtures/speech/$speech") s of speech and 0.6 s of key hold)"
  grep -o 'dictation timings — .*' "$work/murmelo.log" | tail -1 | sed 's/^/  /'
else
  echo "  the first dictation pasted nothing: a model of random weights has no words"
fi
