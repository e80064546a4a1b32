#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/NAME.cpp) with clang in build/fuzz,
# makes each target's seed corpus (fuzz/NAME_corpus.sh DIR, when present),
# replays the target's past findings (fuzz/regressions/NAME/) and its seeds,
# then fuzzes all targets for a bounded time that together stays within the
# budget. libFuzzer's output goes to build/fuzz/logs/NAME.log; one summary
# line per target is printed, and the log only when something was found.
# Findings are written under build/fuzz/artifacts/NAME/ and copied into
# fuzz/regressions/NAME/, where every later run replays them.
#   usage: scripts/run_fuzz.sh [TOTAL_SECONDS]   (default 60)
#   ORVO_JOBS sets the build's parallel jobs (default: min(nproc, 3)).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
budget=${1:-60}
jobs=${ORVO_JOBS:-$(( $(nproc) < 3 ? $(nproc) : 3 ))}

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_BUILD_FUZZ=ON \
  -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" >build/fuzz/build.log 2>&1 || { cat build/fuzz/build.log; exit 1; }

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

# Shows a log without libFuzzer's periodic status lines.
show_log() {
  echo "---- $1 (status lines left out) ----"
  grep -v -E '^#[0-9]+' "$1" || true
  echo "---- end of $1 ----"
}

# Copies the findings of a run into the target's regressions folder.
keep_findings() {
  local name=$1 artifacts=$2 f
  mkdir -p "fuzz/regressions/$name"
  for f in "$artifacts"/*; do
    [ -f "$f" ] || continue
    cp "$f" "fuzz/regressions/$name/"
    echo "$name: new finding $(basename "$f") copied to fuzz/regressions/$name/ (replayed by every run; commit it with the fix)"
  done
}

status=0
for name in "${targets[@]}"; do
  bin=$(find build/fuzz -type f -name "$name" -perm -u+x | head -n 1)
  if [ -z "$bin" ]; then
    echo "$name: binary not built" >&2
    status=1
    continue
  fi
  bin=$root/$bin
  corpus="$work/$name/corpus"
  found="$work/$name/found"
  artifacts="$root/build/fuzz/artifacts/$name"
  log="$root/build/fuzz/logs/$name.log"
  regressions="fuzz/regressions/$name"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$found" "$artifacts" "$(dirname "$log")"
  : >"$log"
  if [ -f "fuzz/${name}_corpus.sh" ]; then
    bash "fuzz/${name}_corpus.sh" "$corpus" >>"$log" 2>&1
  fi
  seeds=$(find "$corpus" -type f | wc -l)
  past=0
  [ -d "$regressions" ] && past=$(find "$regressions" -type f ! -name '*.md' | wc -l)

  # Past findings first, then the seeds: each input runs once, nothing is
  # fuzzed. The target runs from its work folder so that nothing lands in
  # the checkout.
  replay=()
  [ "$past" -gt 0 ] && replay+=("$root/$regressions")
  [ "$seeds" -gt 0 ] && replay+=("$corpus")
  if [ ${#replay[@]} -gt 0 ]; then
    if ! (cd "$work/$name" && "$bin" -runs=0 -artifact_prefix="$artifacts/" "${replay[@]}") >>"$log" 2>&1; then
      show_log "$log"
      echo "$name: replay of $past past finding(s) and $seeds seed(s) FAILED (log: $log)"
      status=1
      continue
    fi
  fi

  start=$(date +%s)
  rc=0
  (cd "$work/$name" && "$bin" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$found" "$corpus") >>"$log" 2>&1 || rc=$?
  seconds=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  findings=$(find "$artifacts" -type f | wc -l)
  if [ "$rc" -ne 0 ] || [ "$findings" -gt 0 ]; then
    show_log "$log"
    keep_findings "$name" "$artifacts"
    [ "$findings" -gt 0 ] || findings="1 (exit status $rc, no artifact)"
    status=1
  fi
  echo "$name: replayed $past past finding(s) and $seeds seed(s); fuzzed ${runs:-?} runs in ${seconds}s; findings: $findings"
done
exit $status
