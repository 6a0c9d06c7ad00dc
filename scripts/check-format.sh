#!/usr/bin/env bash
# Fails when a tracked C++ source differs from .clang-format's layout; lists the files.
# Fix with: scripts/check-format.sh --fix
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format=clang-format-14
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c' ':!fuzz/corpus')
if [[ "${1:-}" == "--fix" ]]; then
  "$format" -i "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  if ! "$format" --dry-run -Werror "$file" > /dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if (( ${#unformatted[@]} > 0 )); then
  echo "not formatted as .clang-format says (run scripts/check-format.sh --fix):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "formatting: ${#files[@]} files as .clang-format says"
