#!/usr/bin/env bash
# Installs every Debian package Murmelo needs to build, run and test.
# Used by the README's two commands and by CI, so the list lives only here.
#   scripts/install-deps.sh          build + run + test packages
#   scripts/install-deps.sh --train  also the packages for retraining the test model
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build ccache pkg-config git clang-format
  # libgl-dev: Qt's Gui package asks for the OpenGL headers when it is found
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsoxr-dev libsndfile1-dev libopenblas-dev zlib1g-dev
  libpulse-dev libwebrtc-audio-processing-dev
  libsqlite3-dev nlohmann-json3-dev libssl-dev libsecret-1-dev libmicrohttpd-dev libcurl4-openssl-dev
  libpq-dev
  libx11-dev libxi-dev libxtst-dev libxcb-xtest0-dev
  libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev
  libwayland-dev wayland-protocols plasma-wayland-protocols file
)
runtime_packages=(
  xvfb trayer dbus pulseaudio pulseaudio-utils
  fonts-dejavu-core fonts-font-awesome wl-clipboard
  wtype qt6-wayland
)
test_packages=(
  xterm xdotool xclip espeak-ng
  gnome-keyring libsecret-tools python3 python3-numpy python3-aiosmtpd nginx-light openssl
  sway desktop-file-utils appstream man-db sox systemd
  postgresql apache2-utils
  # headless KDE Plasma (KWin with XWayland, the portal and its KDE backend)
  kwin-wayland xwayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 wayland-utils
  # headless GNOME (mutter with XWayland; gnome-shell for Murmelo's extension)
  mutter gnome-shell
  # the Debian 13 root with GNOME 48 and Plasma 6 for the desktop tests (scripts/debian13-root.sh)
  debootstrap
)
train_packages=(python3-torch)  # plus node and npm, which the machine has

want=("${build_packages[@]}" "${runtime_packages[@]}" "${test_packages[@]}")
if [[ "${1:-}" == "--train" ]]; then want+=("${train_packages[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then exit 0; fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
