#!/usr/bin/env bash
# Fails when a C or C++ file under src/ tests/ fuzz/ bench/ examples/ or
# include/ deviates from .clang-format; lists each such file with the number
# of places. `clang-format -i FILE` fixes one.
#   usage: scripts/check_format.sh [FILE...]   (default: every such file)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/setup.sh installs it)" >&2; exit 1; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find src tests fuzz bench examples include -type f \
    \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
fi
bad=0
places=0
for f in "${files[@]}"; do
  n=$(clang-format --dry-run "$f" 2>&1 | grep -c 'warning:' || true)
  if [ "$n" -gt 0 ]; then
    echo "format: $f: $n place(s)"
    bad=$((bad + 1))
    places=$((places + n))
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "format: $bad of ${#files[@]} file(s) deviate from .clang-format in $places place(s)" >&2
  exit 1
fi
echo "format: ${#files[@]} file(s) match .clang-format"
