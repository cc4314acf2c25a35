#!/usr/bin/env bash
# Builds the two Debian packages, murmelo and murmelo-accountd, into OUT_DIR (default
# build/packages), after checking the desktop entry and the AppStream metadata.
#   scripts/package.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/packages}")
build="$root/build/package"

"$root/scripts/install-deps.sh"
desktop-file-validate "$root/data/app.murmelo.Murmelo.desktop"
appstreamcli validate --no-net --explain "$root/data/app.murmelo.Murmelo.metainfo.xml"

"$root/scripts/build.sh" "$build" \
  -DMURMELO_BUILD_TESTS=OFF -DMURMELO_BUILD_BENCH=OFF
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
for deb in "$out"/*.deb; do
  echo "$deb"
  dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
done
