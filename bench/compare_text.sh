#!/usr/bin/env bash
# Whole-process comparison of writing PAGES pages of wrapped text (one text
# box per page, 10-point text, compressed content) with the engine and
# with libHaru doing the same pages, in a standard font and in a subset
# TrueType font; timed in pairs by farm-bench. Builds in build/bench.
#   usage: bench/compare_text.sh [PAGES]   (default 1000)
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-1000}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
  -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" --target text_pages_orvo text_pages_haru >/dev/null
bin=build/bench/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== standard font (Helvetica), $pages pages"
farm-bench -n 10 --vs "$bin/text_pages_haru $work/haru.pdf $pages" -- "$bin/text_pages_orvo" "$work/ours.pdf" "$pages"
echo "== subset TrueType font (DejaVu Sans), $pages pages"
farm-bench -n 10 --vs "$bin/text_pages_haru $work/haru-tt.pdf $pages $font" -- \
  "$bin/text_pages_orvo" "$work/ours-tt.pdf" "$pages" "$font"
for f in ours haru ours-tt haru-tt; do
  echo "$f.pdf: $(stat -c %s "$work/$f.pdf") bytes, $(qpdf --show-npages "$work/$f.pdf") pages"
done
