#!/usr/bin/env bash
# Whole-process comparison of load + plain save: our save_bench against
# `qpdf IN OUT` (which also reads every object and writes a new file), on
# a Ghostscript-made file of PAGES pages in its classic form and with object
# streams, run in turn by hyperfine; then the peak memory of each with
# /usr/bin/time -v. Builds the bench in build/bench.
#   usage: bench/compare_save.sh [PAGES...]   (default 2000)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
[ $# -gt 0 ] || set -- 2000

bench_build save_bench
bin=$(bench_bin save_bench)

bench_workdir
for pages in "$@"; do
  bench_gs_pages "$pages" "$work/classic.pdf"
  qpdf --object-streams=generate "$work/classic.pdf" "$work/objstm.pdf"
  echo "== $pages pages: $(stat -c %s "$work/classic.pdf") bytes classic, $(stat -c %s "$work/objstm.pdf") with object streams"
  for form in classic objstm; do
    "$bin" "$work/$form.pdf" "$work/ours.pdf"
    qpdf --check "$work/ours.pdf" >/dev/null
    hyperfine --warmup 1 --runs 10 --export-json "$work/$form.json" \
      -n "orvopdf $form" "$bin $work/$form.pdf $work/ours.pdf" \
      -n "qpdf $form" "qpdf $work/$form.pdf $work/theirs.pdf" >/dev/null
    ours=$(bench_median_ms "$work/$form.json" "orvopdf $form")
    theirs=$(bench_median_ms "$work/$form.json" "qpdf $form")
    printf '%s: orvopdf median %.1f ms, qpdf median %.1f ms, orvopdf/qpdf = %.2f\n' \
      "$form" "$ours" "$theirs" "$(bench_ratio "$ours" "$theirs")"
    ours_kb=$(/usr/bin/time -v "$bin" "$work/$form.pdf" "$work/ours.pdf" 2>&1 | awk '/Maximum resident/ {print $6}')
    theirs_kb=$(/usr/bin/time -v qpdf "$work/$form.pdf" "$work/theirs.pdf" 2>&1 | awk '/Maximum resident/ {print $6}')
    echo "$form: peak RSS orvopdf ${ours_kb} KB, qpdf ${theirs_kb} KB"
  done
done
