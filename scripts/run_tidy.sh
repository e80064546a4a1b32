#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) with a build's compile
# database, and fails on any finding. By default it checks the source files
# of src/ that differ from the main branch (a changed header brings in the
# .cpp beside it); with --all, or where there is no main branch to compare
# with, every source file of src/ (about a minute and a quarter on 2 cores).
#   usage: scripts/run_tidy.sh BUILD_DIR [--all]
#   ORVO_JOBS sets the parallel jobs (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [--all]}
all=${2:-}
jobs=${ORVO_JOBS:-$(nproc)}
for tool in clang-tidy run-clang-tidy; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: configure $build first" >&2; exit 1; }

files=()
base=""
if [ "$all" != "--all" ] && git rev-parse --verify -q main >/dev/null; then
  base=$(git merge-base main HEAD)
fi
if [ -n "$base" ]; then
  # Committed changes since the branch left main, and uncommitted ones.
  while IFS= read -r f; do
    case "$f" in
      *.cpp) [ -f "$f" ] && files+=("$f") ;;
      *.h) [ -f "${f%.h}.cpp" ] && files+=("${f%.h}.cpp") ;;
    esac
  done < <({ git diff --name-only "$base" -- src; git diff --name-only -- src; } | sort -u)
  if [ ${#files[@]} -eq 0 ]; then
    echo "tidy: no source file of src/ differs from main"
    exit 0
  fi
  mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
  what="${#files[@]} file(s) changed since main"
else
  mapfile -t files < <(find src -name '*.cpp' | sort)
  what="all ${#files[@]} source file(s) of src/"
fi

log=$build/tidy.log
start=$(date +%s)
# run-clang-tidy takes regular expressions; the paths are matched whole.
patterns=()
for f in "${files[@]}"; do patterns+=("$PWD/$f\$"); done
run-clang-tidy -quiet -j "$jobs" -p "$build" "${patterns[@]}" >"$log" 2>&1 || true
seconds=$(( $(date +%s) - start ))
# A finding in a header is reported once per file that includes it: count each place once.
mapfile -t findings < <(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error):' |
  sed "s|^$PWD/||" | sort -u)
if [ ${#findings[@]} -gt 0 ]; then
  printf '%s\n' "${findings[@]}"
  echo "tidy: ${#findings[@]} finding(s) over $what in ${seconds}s (details: $log)" >&2
  exit 1
fi
echo "tidy: no finding over $what in ${seconds}s"
