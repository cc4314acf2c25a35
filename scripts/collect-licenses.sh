#!/usr/bin/env bash
# Writes the list of open-source components an executable links directly, one entry per
# Debian source package: its name, the licence its copyright file states for the main files,
# and its home page; then the speech models it runs. The About page shows this list, so it
# always matches the build.
#   scripts/collect-licenses.sh EXECUTABLE OUTPUT.json
set -euo pipefail
exe=$1
out=$2

json_string() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

# The copyright file's licence for the files of the package itself ("Files: *"), else the
# first licence it names.
licence_of() {
  local copyright=/usr/share/doc/$1/copyright
  [[ -r $copyright ]] || { echo "see its copyright file"; return; }
  local licence
  licence=$(awk '
    /^Files:[ \t]*\*[ \t]*$/ { main = 1; next }
    /^Files:/ { main = 0 }
    main && /^License:/ { sub(/^License:[ \t]*/, ""); print; exit }' "$copyright")
  [[ -n $licence ]] || licence=$(awk '/^License:/ { sub(/^License:[ \t]*/, ""); print; exit }' "$copyright")
  # Copyright files in free form: recognise the common licences by their wording.
  if [[ -z $licence ]]; then
    if grep -q "Runtime Library Exception" "$copyright"; then licence="GPL-3+ with GCC Runtime Library Exception"
    elif grep -q "Lesser General Public" "$copyright"; then licence="LGPL-2.1+"
    elif grep -q "Permission is hereby granted" "$copyright"; then licence="MIT/X11"
    elif grep -q "GNU General Public License" "$copyright"; then licence="GPL"
    fi
  fi
  echo "${licence:-see its copyright file}"
}

package_of() {
  local path=$1 candidate
  for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr${path}"; do
    dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1 && return
  done
}

declare -A resolved
while read -r name _ path _; do
  [[ ${path:-} == /* ]] && resolved[$name]=$path
done < <(ldd "$exe")

declare -A seen
entries=()
while read -r needed; do
  path=${resolved[$needed]:-}
  [[ -n $path ]] || continue
  package=$(package_of "$path")
  [[ -n $package ]] || continue
  source=$(dpkg-query -W -f='${source:Package}' "$package" 2>/dev/null || echo "$package")
  [[ -n ${seen[$source]:-} ]] && continue
  seen[$source]=1
  homepage=$(dpkg-query -W -f='${Homepage}' "$package" 2>/dev/null || true)
  entries+=("{\"name\": $(json_string "$source"), \"license\": $(json_string "$(licence_of "$package")"), \"url\": $(json_string "$homepage")}")
done < <(objdump -p "$exe" | awk '$1 == "NEEDED" { print $2 }')

# The model weights the program downloads and runs are not linked, but their licences ask
# for credit all the same: CC-BY-4.0 for Parakeet (with the licence's address), MIT for
# Whisper.
entries+=("{\"name\": \"Parakeet TDT models by NVIDIA (weights, as GGUF files)\", \"license\": \"CC-BY-4.0\", \"url\": \"https://creativecommons.org/licenses/by/4.0/\"}")
entries+=("{\"name\": \"Whisper models by OpenAI (weights, as ggml files)\", \"license\": \"MIT\", \"url\": \"https://github.com/openai/whisper\"}")

{
  echo "["
  for i in "${!entries[@]}"; do
    sep=","
    (( i == ${#entries[@]} - 1 )) && sep=""
    echo "  ${entries[$i]}$sep"
  done
  echo "]"
} >"$out.tmp"
mv "$out.tmp" "$out"
