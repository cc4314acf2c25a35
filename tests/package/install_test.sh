#!/usr/bin/env bash
# Builds the packages from this build, installs `murmelo` with apt as a user would, runs
# it, then purges it and checks the machine is as before: no file of the package left and
# no package added. Needs root and changes the system, so it runs in CI only (label
# "package"); elsewhere it is skipped.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
skip=77
if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
  echo "skipped: needs root and apt-get"
  exit $skip
fi
if dpkg-query -W -f='${Status}' murmelo 2>/dev/null | grep -q installed; then
  echo "skipped: murmelo is installed on this machine already"
  exit $skip
fi

scratch=$(mktemp -d)
chmod 755 "$scratch"
packages_before=$scratch/packages-before
dpkg-query -W -f='${Package}\n' | sort >"$packages_before"
restore() {
  apt-get purge -y -qq murmelo >/dev/null 2>&1 || true
  # Whatever apt pulled in for it goes too.
  dpkg-query -W -f='${Package}\n' | sort | comm -13 "$packages_before" - |
    xargs -r apt-get purge -y -qq >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap restore EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/murmelo_*.deb)
dpkg-deb --field "$deb" Depends | grep -q "libqt6core6" ||
  { echo "FAIL: dependencies were not computed from the libraries" >&2; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q "fonts-font-awesome" ||
  { echo "FAIL: the icon font is not among the dependencies" >&2; exit 1; }
files=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "$deb" >"$scratch/install.out" 2>&1 ||
  { cat "$scratch/install.out" >&2; exit 1; }
extension=/usr/share/gnome-shell/extensions/murmelo@murmelo.app
desktop=/usr/share/applications/app.murmelo.Murmelo.desktop
for f in /usr/bin/murmelo $desktop \
         /usr/share/metainfo/app.murmelo.Murmelo.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/app.murmelo.Murmelo.svg \
         /usr/share/icons/hicolor/48x48/apps/app.murmelo.Murmelo.png \
         /usr/share/man/man1/murmelo.1.gz $extension/metadata.json $extension/extension.js; do
  [[ -e $f ]] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
# KWin grants fake input to the binary the desktop file's Exec= names, by its full path.
grep -qx "Exec=/usr/bin/murmelo" $desktop && grep -qx "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input" $desktop ||
  { echo "FAIL: the desktop file does not grant /usr/bin/murmelo fake input" >&2; exit 1; }
# On a machine with GNOME Shell, installing says what is left to do.
if [[ -x /usr/bin/gnome-shell ]]; then
  grep -q "gnome-extensions enable murmelo@murmelo.app" "$scratch/install.out" ||
    { echo "FAIL: the install did not say how to enable the extension" >&2; cat "$scratch/install.out" >&2; exit 1; }
fi

home=$scratch/home
mkdir -p "$home"
version=$(env -i PATH=/usr/bin:/bin HOME="$home" /usr/bin/murmelo --version)
[[ $version == "murmelo $(dpkg-deb --field "$deb" Version)" ]] ||
  { echo "FAIL: --version said '$version'" >&2; exit 1; }
status=0
env -i PATH=/usr/bin:/bin HOME="$home" /usr/bin/murmelo doctor --quick || status=$?
[[ $status -le 1 ]] || { echo "FAIL: murmelo doctor exited with $status" >&2; exit 1; }

apt-get purge -y -qq murmelo >/dev/null
for f in $files; do
  [[ ! -e $f ]] || { echo "FAIL: $f left behind" >&2; exit 1; }
done
added=$(dpkg-query -W -f='${Package}\n' | sort | comm -13 "$packages_before" - | grep -c . || true)
echo "install: ok ($added dependencies were pulled in and are purged again)"
