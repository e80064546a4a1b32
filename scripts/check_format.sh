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
# One clang-format process per batch of files, batches in parallel: a
# process per file spends most of its time starting up.
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run 2>&1 | grep 'warning:' || true)
if [ -n "$report" ]; then
  # "FILE:LINE:COL: warning: ..." for each place; counted per file.
  summary=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' <<<"$report" | sort | uniq -c)
  while read -r n f; do echo "format: $f: $n place(s)"; done <<<"$summary"
  bad=$(wc -l <<<"$summary")
  places=$(wc -l <<<"$report")
  echo "format: $bad of ${#files[@]} file(s) deviate from .clang-format in $places place(s)" >&2
  exit 1
fi
echo "format: ${#files[@]} file(s) match .clang-format"
