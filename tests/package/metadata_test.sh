#!/usr/bin/env bash
# The package's desktop entry, AppStream metadata, man pages and the service's systemd unit
# pass their validators with no warning, and the man page documents every command
# `murmelo --help` lists.
#   metadata_test.sh SOURCE_DIR MURMELO MURMELO_ACCOUNTD BINARY_DIR
set -euo pipefail
data=$1/data murmelo=$2 accountd=$3 build=$4
scratch_js=$(mktemp -d)
trap 'rm -rf "$scratch_js"' EXIT

desktop-file-validate "$data/app.murmelo.Murmelo.desktop"
# The shell extension's two forms, made from one source: GNOME Shell loads only an extension
# that names its own folder as its uuid and lists the running version; 45 onwards load only
# ES modules, 43-44 only scripts of their own module system; both stay enabled on the lock
# screen, where the shell would otherwise switch them off.
python3 - "$build/gnome-shell" <<'PY' || { echo "FAIL: extension forms" >&2; exit 1; }
import json, os, re, sys
root = sys.argv[1]
versions = {}
for form in ("legacy", "modules"):
    folder = os.path.join(root, form, "murmelo@murmelo.app")
    meta = json.load(open(os.path.join(folder, "metadata.json")))
    code = open(os.path.join(folder, "extension.js")).read()
    assert meta["uuid"] == os.path.basename(folder), meta
    assert set(meta["session-modes"]) == {"user", "unlock-dialog"}, meta
    versions[form] = set(meta["shell-version"])
    has_imports = re.search(r"^import ", code, re.M) is not None
    assert has_imports == (form == "modules"), form
    assert ("export default class" in code) == (form == "modules"), form
    assert ("imports.gi" in code) == (form == "legacy"), form
    assert "class DictationKey" in code, form
assert versions["legacy"] == {"43", "44"}, versions
assert versions["modules"] == {"45", "46", "47", "48"}, versions
PY
# Both parse, where a JavaScript parser is at hand.
if command -v node >/dev/null; then
  node --check "$build/gnome-shell/legacy/murmelo@murmelo.app/extension.js"
  cp "$build/gnome-shell/modules/murmelo@murmelo.app/extension.js" "$scratch_js/extension.mjs"
  node --check "$scratch_js/extension.mjs"
fi
appstreamcli validate --no-net --explain "$data/app.murmelo.Murmelo.metainfo.xml"
for page in "$data/murmelo.1" "$data/accountd/murmelo-accountd.8"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || { echo "FAIL: $page: $warnings" >&2; exit 1; }
done

# The unit as installed, its program taken from this build; any warning fails (an unknown or
# misspelt key is only a warning to systemd, and the setting silently missing).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$scratch_js"' EXIT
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
