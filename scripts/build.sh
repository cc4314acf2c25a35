#!/usr/bin/env bash
# Configures and builds Murmelo into a build folder.
#   scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build/release}
shift || true
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# Objects with debug information hit the cache from any clone of the tree, not only this folder.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
mkdir -p "$build_dir"
# Quiet when it works; the whole configure output when it does not.
configure_log="$build_dir/configure.log"
if ! cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" \
    >"$configure_log" 2>&1; then
  cat "$configure_log" >&2
  echo "build.sh: configuring $build_dir failed (output above, also in $configure_log)" >&2
  exit 1
fi
cmake --build "$build_dir" -j "$(nproc)"
