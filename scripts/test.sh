#!/usr/bin/env bash
# Sets up a fresh Debian machine, then builds and runs every test twice: once in a release
# build with warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Tests that need a display, a sound server or a keyring start their own (tests/support/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  "$root/scripts/build.sh" "$dir" -DMURMELO_WERROR=ON "$@"
  # A test that fails is run once more: the desktop and end-to-end tests drive real compositors
  # and speech on a shared machine, and a second failure is a real one.
  (cd "$dir" && ctest --output-on-failure --timeout 600 --repeat until-pass:2 -j "$jobs" ${CTEST_EXTRA_ARGS:-})
}

echo "== release build, all tests"
run_suite "$root/build/ci-release"
echo "== sanitizer build, all tests"
# The package test runs in the release build only: a package of instrumented programs is not one users get.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  CTEST_EXTRA_ARGS="-LE nosanitize" \
  run_suite "$root/build/ci-sanitize" -DMURMELO_SANITIZE=ON -DMURMELO_BUILD_BENCH=OFF
