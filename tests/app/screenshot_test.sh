#!/usr/bin/env bash
# `murmelo screenshot` writes its pictures into the build folder for people to look at; every
# expected one is a non-empty PNG. Runs on the offscreen platform, no display needed.
set -euo pipefail
murmelo=$1
out=$2
rm -rf "$out"
QT_QPA_PLATFORM=offscreen "$murmelo" screenshot "$out"
expected=(overlay-pill-listening overlay-pill-transcribing overlay-pill-pasted overlay-pill-error
          overlay-pill-listening@2x)
expected+=("${@:3}")
status=0
for name in "${expected[@]}"; do
  file=$out/$name.png
  if [[ ! -s $file ]] || [[ $(head -c 8 "$file" | od -An -tx1 | tr -d ' \n') != 89504e470d0a1a0a ]]; then
    echo "FAIL: $file is missing or not a PNG"
    status=1
  fi
done
[[ $status == 0 ]] && echo PASS
exit $status
