# The whole program's session for a bench, from a build folder: the programs the session's
# functions drive, a scratch folder, `fail`, and the clean-up at exit.
#   source bench/bench-session.sh NAME   (with $build and $root set)
murmelo=$build/src/app/murmelo
xtest_key=$build/tests/capture/xtest_key
text_window=$build/tests/text/paste_test_window
accountd=$build/server/murmelo-accountd
fixtures=$root/tests/fixtures
work=$(mktemp -d)
bench_name=$1
fail() { echo "$bench_name: $*" >&2; cat "$work"/murmelo.log >&2 || true; exit 1; }
source "$root/tests/support/dictation-session.sh"
trap 'stop_session; rm -rf "$work"' EXIT
