#!/usr/bin/env bash
# Formats the C++ sources git tracks with the tree's .clang-format files (the engine keeps its
# own under src/engine).
#   scripts/format.sh          format them in place
#   scripts/format.sh --check  name each file that is not formatted; fail if there is one
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.inl')
if [[ "${1:-}" != "--check" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over every file; clang-format names each violation "FILE:LINE:COLUMN: warning".
report=$(clang-format --dry-run "${files[@]}" 2>&1 || true)
mapfile -t unformatted < <(grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error)' <<<"$report" |
  cut -d: -f1 | sort -u)
if ((${#unformatted[@]} > 0)); then
  printf 'not formatted: %s\n' "${unformatted[@]}" >&2
  echo "format.sh: run scripts/format.sh to format them" >&2
  exit 1
fi
echo "format.sh: ${#files[@]} files formatted"
