#!/usr/bin/env bash
# Instructions executed by the same walk (load, visit every object, decode
# every stream) through our C interface, libqpdf and libmupdf, counted by
# valgrind's callgrind: figures that stay put on a busy machine, where
# timings do not. Page faults and peak memory come from GNU time.
#   usage: bench/count_engines.sh [PAGES...] [FILE.pdf...]   (default 1000 4000)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(1000 4000)
bench_build orvo_walk qpdf_walk mupdf_walk >/dev/null
bin=build/bench/bench/engines
bench_workdir
files=()
for a in "${args[@]}"; do
  if [[ $a == *.pdf ]]; then
    files+=("$a")
    continue
  fi
  bench_gs_pages "$a" "$work/classic$a.pdf"
  qpdf --object-streams=generate "$work/classic$a.pdf" "$work/objstm$a.pdf"
  qpdf --stream-data=uncompress "$work/classic$a.pdf" "$work/plain$a.pdf"
  files+=("$work/classic$a.pdf" "$work/objstm$a.pdf" "$work/plain$a.pdf")
done
printf '%-28s %10s %14s %8s %8s %10s\n' file engine instructions vs-mupdf faults peak-KiB
for f in "${files[@]}"; do
  declare -A count=()
  for b in mupdf_walk qpdf_walk orvo_walk; do
    count[$b]=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/$b" "$f" 2>&1 >/dev/null |
      sed -n 's/.*refs: *//p' | tr -d ,)
    read -r faults peak < <(/usr/bin/time -f '%R %M' "$bin/$b" "$f" 2>&1 >/dev/null | tail -n 1)
    printf '%-28s %10s %14s %8s %8s %10s\n' "$(basename "$f")" "${b%_walk}" "${count[$b]}" \
      "$(bench_ratio "${count[$b]}" "${count[mupdf_walk]}")" "$faults" "$peak"
  done
  unset count
done
