#!/usr/bin/env bash
# `murmelo screenshot` writes its pictures into the build folder for people to look at: every
# settings page and every overlay look in every state, at 1× and 2×, under stable names and
# of the right size; every picture written decodes and is not blank. Runs on the offscreen
# platform, no display needed.
#   screenshot_test.sh MURMELO CHECK_PICTURES OUT_DIR [NAME=WIDTHxHEIGHT ...]
set -euo pipefail
murmelo=$1
check_pictures=$2
out=$3
rm -rf "$out"
QT_QPA_PLATFORM=offscreen "$murmelo" screenshot "$out"

looks=(pill orb robot neuralMesh iridescentSphere minimalPill ring vinyl soundwave halo)
states=(listening transcribing pasted error)
tabs=(general hotkey model audio paste about)
expected=()
for look in "${looks[@]}"; do
  for state in "${states[@]}"; do
    # The look 180 × 42 with 24 points of room for its glow on every side.
    expected+=("overlay-$look-$state=228x90" "overlay-$look-$state@2x=456x180")
  done
  # The words heard while the key is held, below the capsule.
  for live in live live-long-word live-rtl; do
    expected+=("overlay-$look-$live=228x90")
  done
done
for tab in "${tabs[@]}"; do
  expected+=("settings-$tab=800x560" "settings-$tab@2x=1600x1120")
done
expected+=(settings-general-styles=800x560 settings-model-restart=800x560
           settings-licenses=520x560 settings-hotkey-kde=800x560 settings-hotkey-gnome=800x560
           settings-hotkey-gnome-taken=800x560 settings-hotkey-gnome-added=800x560
           settings-hotkey-gnome-extension=800x560 settings-general-live-text-too-slow=800x560)
expected+=("${@:4}")

"$check_pictures" "$out" "${expected[@]}"
echo PASS
