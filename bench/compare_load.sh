#!/usr/bin/env bash
# Whole-process comparison of loading a large file: our load_bench (read
# every object, decode every stream) against `qpdf --check`, which does the
# same work, on a 2,000-page file in its classic form and with object
# streams. Builds the bench in build/bench.
#   usage: bench/compare_load.sh [PAGES]   (default 2000)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
pages=${1:-2000}

bench_build load_bench
bin=$(bench_bin load_bench)

bench_workdir
bench_gs_pages "$pages" "$work/classic.pdf"
qpdf --object-streams=generate "$work/classic.pdf" "$work/objstm.pdf"
echo "pages: $(qpdf --show-npages "$work/classic.pdf")"
ls -l "$work/classic.pdf" "$work/objstm.pdf"
"$bin" "$work/classic.pdf"
"$bin" "$work/objstm.pdf"

hyperfine --warmup 2 --runs 10 --export-json "$work/result.json" \
  -n "orvopdf classic" "$bin $work/classic.pdf" \
  -n "qpdf --check classic" "qpdf --check $work/classic.pdf" \
  -n "orvopdf objstm" "$bin $work/objstm.pdf" \
  -n "qpdf --check objstm" "qpdf --check $work/objstm.pdf"
for form in classic objstm; do
  ours=$(bench_median_ms "$work/result.json" "orvopdf $form")
  theirs=$(bench_median_ms "$work/result.json" "qpdf --check $form")
  printf '%s: orvopdf median %.1f ms, qpdf --check median %.1f ms, qpdf/orvopdf = %.1f\n' \
    "$form" "$ours" "$theirs" "$(bench_ratio "$theirs" "$ours")"
done
