#!/usr/bin/env bash
# Whole-process comparison of drawing: 1,000 Letter pages of 1,000 path
# operations each (lines, curves, rectangles, fills, colour changes) drawn
# through orvopdf's paint boxes and written as a plain file, against
# libHaru drawing the same pages and saving them uncompressed; then both
# with every content stream Flate-compressed. orvopdf is also timed drawing
# only (--no-save). Builds the bench in build/bench.
#   usage: bench/compare_drawing.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

bench_build drawing_pages_orvo drawing_pages_haru
orvo=$(bench_bin drawing_pages_orvo)
haru=$(bench_bin drawing_pages_haru)

bench_workdir
"$orvo" "$work/orvo.pdf"
"$haru" "$work/haru.pdf"
"$orvo" "$work/orvo_flate.pdf" --flate
"$haru" "$work/haru_flate.pdf" --flate
for f in orvo haru orvo_flate haru_flate; do
  qpdf --check "$work/$f.pdf" >/dev/null
  echo "$f: $(qpdf --show-npages "$work/$f.pdf") pages, $(stat -c %s "$work/$f.pdf") bytes"
done

hyperfine --warmup 1 --runs 10 --export-json "$work/result.json" \
  -n "orvopdf" "$orvo $work/orvo.pdf" \
  -n "libHaru" "$haru $work/haru.pdf" \
  -n "orvopdf drawing only" "$orvo --no-save" \
  -n "orvopdf Flate" "$orvo $work/orvo_flate.pdf --flate" \
  -n "libHaru Flate" "$haru $work/haru_flate.pdf --flate"
ours=$(bench_median_ms "$work/result.json" orvopdf)
theirs=$(bench_median_ms "$work/result.json" libHaru)
alone=$(bench_median_ms "$work/result.json" "orvopdf drawing only")
printf 'orvopdf median %.0f ms, libHaru median %.0f ms, orvopdf/libHaru = %.2f; drawing only %.0f ms\n' \
  "$ours" "$theirs" "$(bench_ratio "$ours" "$theirs")" "$alone"
ours=$(bench_median_ms "$work/result.json" "orvopdf Flate")
theirs=$(bench_median_ms "$work/result.json" "libHaru Flate")
printf 'Flate-compressed: orvopdf median %.0f ms, libHaru median %.0f ms, orvopdf/libHaru = %.2f\n' \
  "$ours" "$theirs" "$(bench_ratio "$ours" "$theirs")"
