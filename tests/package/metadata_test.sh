#!/usr/bin/env bash
# The package's desktop entry, AppStream metadata and man pages pass their validators with
# no warning, and the man page documents every command `murmelo --help` lists.
#   metadata_test.sh SOURCE_DIR MURMELO
set -euo pipefail
data=$1/data murmelo=$2

desktop-file-validate "$data/app.murmelo.Murmelo.desktop"
appstreamcli validate --no-net --explain "$data/app.murmelo.Murmelo.metainfo.xml"
for page in "$data/murmelo.1" "$data/accountd/murmelo-accountd.8"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || { echo "FAIL: $page: $warnings" >&2; exit 1; }
done

commands=$("$murmelo" --help 2>&1 | sed -n 's/^  \([a-z-]\+\) .*/\1/p')
[[ -n $commands ]] || { echo "FAIL: murmelo --help lists no command" >&2; exit 1; }
for command in $commands; do
  escaped=${command//-/\\\\-}
  grep -Eq "^\.B[IR]? $escaped( |$)" "$data/murmelo.1" ||
    { echo "FAIL: murmelo.1 does not document '$command'" >&2; exit 1; }
done
echo "metadata: ok"
