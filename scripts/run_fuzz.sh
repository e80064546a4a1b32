#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/NAME.cpp) with clang in build/fuzz,
# makes each target's seed corpus (fuzz/NAME_corpus.sh DIR, when present),
# runs every target once over its corpus as a regression test, then fuzzes
# all targets for a bounded time that together stays within the budget.
#   usage: scripts/run_fuzz.sh [TOTAL_SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
budget=${1:-60}
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_BUILD_FUZZ=ON \
  -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/fuzz -j"$jobs"

targets=()
for src in fuzz/*.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each target gets an equal share of the budget, at least one second.
per=$(( budget / ${#targets[@]} ))
[ "$per" -ge 1 ] || per=1

status=0
for name in "${targets[@]}"; do
  bin=$(find build/fuzz -type f -name "$name" -perm -u+x | head -n 1)
  if [ -z "$bin" ]; then
    echo "$name: binary not built" >&2
    status=1
    continue
  fi
  corpus="$work/$name/corpus"
  found="$work/$name/found"
  mkdir -p "$corpus" "$found"
  if [ -x "fuzz/${name}_corpus.sh" ] || [ -f "fuzz/${name}_corpus.sh" ]; then
    bash "fuzz/${name}_corpus.sh" "$corpus"
  fi
  echo "== $name: regression over $(find "$corpus" -type f | wc -l) seed(s)"
  if [ -n "$(ls -A "$corpus")" ]; then
    "$bin" -runs=0 "$corpus" || { echo "$name: regression failed" >&2; status=1; continue; }
  fi
  echo "== $name: fuzzing for ${per}s"
  # New inputs go to a scratch directory; findings land in the work dir.
  (cd "$work/$name" && "$OLDPWD/$bin" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$found" "$corpus") || { echo "$name: fuzzing found a fault" >&2; status=1; \
      mkdir -p build/fuzz/findings && cp "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* \
      "$work/$name"/oom-* build/fuzz/findings/ 2>/dev/null || true; }
done
exit $status
