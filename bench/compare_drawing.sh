#!/usr/bin/env bash
# Whole-process comparison of drawing: 1,000 Letter pages of 1,000 path
# operations each (lines, curves, rectangles, fills, colour changes) drawn
# through orvopdf's paint boxes and written as a plain file, against
# libHaru drawing the same pages and saving them uncompressed. orvopdf is
# also timed drawing only (--no-save). Builds the bench in build/bench.
#   usage: bench/compare_drawing.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
  -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" --target drawing_pages_orvo drawing_pages_haru
orvo=$(find build/bench -type f -name drawing_pages_orvo -perm -u+x | head -n 1)
haru=$(find build/bench -type f -name drawing_pages_haru -perm -u+x | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$orvo" "$work/orvo.pdf"
"$haru" "$work/haru.pdf"
for f in orvo haru; do
  qpdf --check "$work/$f.pdf" >/dev/null
  echo "$f: $(qpdf --show-npages "$work/$f.pdf") pages, $(stat -c %s "$work/$f.pdf") bytes"
done

hyperfine --warmup 1 --runs 10 --export-json "$work/result.json" \
  -n "orvopdf" "$orvo $work/orvo.pdf" \
  -n "libHaru" "$haru $work/haru.pdf" \
  -n "orvopdf drawing only" "$orvo --no-save"
python3 - "$work/result.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = runs["orvopdf"], runs["libHaru"]
print(f"orvopdf median {ours * 1000:.0f} ms, libHaru median {theirs * 1000:.0f} ms, "
      f"orvopdf/libHaru = {ours / theirs:.2f}; drawing only {runs['orvopdf drawing only'] * 1000:.0f} ms")
PY
