# Shell functions for driving the whole program in a test session (Xvfb with a tray host,
# a secret service, a sound server): sourced by the end-to-end test and the latency bench.
# Needs: murmelo, xtest_key, text_window, accountd, fixtures and work set by the caller,
# and `fail MESSAGE` defined.

left_alt=56
pids=()

stop_session() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

wait_for() {  # wait_for SECONDS COMMAND...: until COMMAND succeeds
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do ((SECONDS < deadline)) || return 1; sleep 0.1; done
}

# The trained word model, installed as the variant the preferences name; or FILE as the
# variant SIZE (install_test_model SIZE FILE, e.g. base and a model of that shape).
install_test_model() {
  local size=${1:-tiny} file=${2:-$fixtures/models/tiny-words.bin}
  install_model "openai_whisper-$size" "ggml-$size.bin" "$file"
}

# FILE as the catalogue's VARIANT, under the file name the catalogue gives it
# (install_model nvidia_parakeet-tdt_ctc-110m_q8_0 parakeet-tdt_ctc-110m-Q8_0.gguf FILE).
install_model() {
  local variant=$1 name=$2 file=$3
  export MURMELO_MODELS_DIR=$work/models
  mkdir -p "$MURMELO_MODELS_DIR/$variant"
  cp "$file" "$MURMELO_MODELS_DIR/$variant/$name"
  "$murmelo" prefs set --string mu.model.variant "$variant" >/dev/null
  "$murmelo" prefs set --bool mu.onboarding.hasSeen true >/dev/null
}

# The account service in development mode, which prints each code to its log.
start_account_service() {
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$accountd" --listen "127.0.0.1:$port" --database "$work/accounts.sqlite" --dev \
    2>"$work/accountd.log" &
  pids+=($!)
  "$murmelo" prefs set --string mu.auth.baseURL "http://127.0.0.1:$port/" >/dev/null
  wait_for 10 curl -s -o /dev/null "http://127.0.0.1:$port/" || fail "the account service did not start"
}

# `murmelo account sign-in EMAIL`, answering its prompt with the code from the log.
sign_in() {
  local email=$1 input=$work/code-input code writer signin
  mkfifo "$input"
  "$murmelo" account sign-in "$email" <"$input" >"$work/signin.out" 2>&1 &
  signin=$!
  exec {writer}>"$input"
  wait_for 10 grep -q "sign-in code — .* for $email" "$work/accountd.log" || fail "no code sent"
  code=$(sed -n "s/.*sign-in code — \([0-9]*\) for $email.*/\1/p" "$work/accountd.log" | tail -1)
  echo "$code" >&"$writer"
  exec {writer}>&-
  rm -f "$input"
  wait "$signin" || { cat "$work/signin.out"; fail "sign-in failed"; }
}

# A text field in another client, focused from the start; `field COMMAND` talks to it.
start_text_field() {
  coproc FIELD { "$text_window"; }
  pids+=($FIELD_PID)
  # Copies of the coprocess's pipes, which command substitutions do not inherit.
  exec {field_to}>&"${FIELD[1]}" {field_from}<&"${FIELD[0]}"
  read -r -t 10 _ _ <&"$field_from" || fail "the text window did not start"
}
field() {
  local line
  echo "$1" >&"$field_to"
  read -r -t 15 line <&"$field_from" || return 1
  echo "$line"
}
field_text() { field text | sed 's/^text *//'; }

start_program() {  # start_program LOG: the tray program, its stderr in $work/LOG
  MURMELO_LOG_TIMINGS=1 "$murmelo" 2>"$work/$1" &
  program=$!
  pids+=($program)
}
stop_program() { kill "$program"; wait "$program" 2>/dev/null || true; }

# Where the program waits, thread by thread, for a failure report: a program that went quiet
# says nothing in its log about what it waits on. Needs gdb, and leaves the program running.
print_program_stacks() {
  [[ -n ${program:-} ]] && kill -0 "$program" 2>/dev/null && command -v gdb >/dev/null || return 0
  echo "--- murmelo's threads"
  timeout 60 gdb -p "$program" -batch -nx -ex "thread apply all bt 15" 2>/dev/null |
    grep -E "^(Thread|#)" || true
}

# Holds Left Alt while WAV plays into the microphone (silence for 1.5 s without one), and
# PAUSE_MS (300) after it; prints the steady-clock time of the release in microseconds.
dictate() {
  "$xtest_key" down $left_alt sleep 300
  if [[ -n $1 ]]; then paplay --device="$MURMELO_TEST_SINK" "$1"; else sleep 1.5; fi
  "$xtest_key" sleep "${2:-300}" up $left_alt stamp 0
}
