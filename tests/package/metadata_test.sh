#!/usr/bin/env bash
# The package's desktop entry, AppStream metadata, man pages and the service's systemd unit
# pass their validators with no warning, and the man page documents every command
# `murmelo --help` lists.
#   metadata_test.sh SOURCE_DIR MURMELO MURMELO_ACCOUNTD
set -euo pipefail
data=$1/data murmelo=$2 accountd=$3

desktop-file-validate "$data/app.murmelo.Murmelo.desktop"
# The shell extension's metadata: GNOME Shell loads only an extension that names its own
# folder as its uuid and lists the running version (43 is Debian 12's).
python3 - "$data/gnome-shell/murmelo@murmelo.app" <<'PY' || { echo "FAIL: extension metadata" >&2; exit 1; }
import json, os, sys
folder = sys.argv[1]
meta = json.load(open(os.path.join(folder, "metadata.json")))
assert meta["uuid"] == os.path.basename(folder), meta
assert "43" in meta["shell-version"], meta
PY
appstreamcli validate --no-net --explain "$data/app.murmelo.Murmelo.metainfo.xml"
for page in "$data/murmelo.1" "$data/accountd/murmelo-accountd.8"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || { echo "FAIL: $page: $warnings" >&2; exit 1; }
done

# The unit as installed, its program taken from this build; any warning fails (an unknown or
# misspelt key is only a warning to systemd, and the setting silently missing).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed "s|/usr/bin/murmelo-accountd|$accountd|" "$data/accountd/murmelo-accountd.service" \
  >"$scratch/murmelo-accountd.service"
warnings=$(systemd-analyze verify --man=no "$scratch/murmelo-accountd.service" 2>&1) ||
  { echo "FAIL: murmelo-accountd.service: $warnings" >&2; exit 1; }
[[ -z $warnings ]] || { echo "FAIL: murmelo-accountd.service: $warnings" >&2; exit 1; }

commands=$("$murmelo" --help 2>&1 | sed -n 's/^  \([a-z-]\+\) .*/\1/p')
[[ -n $commands ]] || { echo "FAIL: murmelo --help lists no command" >&2; exit 1; }
for command in $commands; do
  escaped=${command//-/\\\\-}
  grep -Eq "^\.B[IR]? $escaped( |$)" "$data/murmelo.1" ||
    { echo "FAIL: murmelo.1 does not document '$command'" >&2; exit 1; }
done
echo "metadata: ok"
