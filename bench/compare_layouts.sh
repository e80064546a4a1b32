#!/usr/bin/env bash
# Whole-process, paired comparison of load + linearized save against
# `qpdf --linearize`, and of load + packed save against
# `qpdf --object-streams=generate`, on a Ghostscript-made file of PAGES
# pages (farm-bench: A and B in turn, medians and the pair-by-pair ratio,
# peak memory); then our own linearized and packed times at each size of
# SCALE, to show the cost grows linearly with the page count.
#   usage: bench/compare_layouts.sh [PAGES [SCALE...]]   (default 2000; 1000 4000 16000)
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-2000}
shift || true
[ $# -gt 0 ] || set -- 1000 4000 16000
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
  -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" --target save_bench >/dev/null
bin=$(realpath "$(find build/bench -type f -name save_bench -perm -u+x | head -n 1)")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_pdf() {  # PAGES OUT: distinct pages of text and line art
  cat >"$work/pages.ps" <<PS
%!PS
/Helvetica findfont 11 scalefont setfont
1 1 $1 { /n exch def
  72 740 moveto (Page ) show n 6 string cvs show
  0 1 40 { /l exch def 72 720 l 16 mul sub moveto
    (The quick brown fox jumps over the lazy dog, line ) show l 3 string cvs show } for
  newpath 72 60 moveto n 7 mod 60 mul 100 add 90 lineto stroke
  showpage } for
PS
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$2" "$work/pages.ps"
}

make_pdf "$pages" "$work/in.pdf"
echo "== $pages pages, $(stat -c %s "$work/in.pdf") bytes"
"$bin" "$work/in.pdf" "$work/ours-lin.pdf" linearized
qpdf --check-linearization "$work/ours-lin.pdf"
"$bin" "$work/in.pdf" "$work/ours-packed.pdf" packed
qpdf --check "$work/ours-packed.pdf" >/dev/null
echo "-- linearized: orvopdf (A) vs qpdf --linearize (B)"
farm-bench -n 10 --timeout 600 --vs "qpdf --linearize $work/in.pdf $work/theirs-lin.pdf" -- \
  "$bin" "$work/in.pdf" "$work/ours-lin.pdf" linearized
echo "-- packed: orvopdf (A) vs qpdf --object-streams=generate (B)"
farm-bench -n 10 --timeout 600 --vs "qpdf --object-streams=generate $work/in.pdf $work/theirs-packed.pdf" -- \
  "$bin" "$work/in.pdf" "$work/ours-packed.pdf" packed

for n in "$@"; do
  make_pdf "$n" "$work/scale.pdf"
  for layout in linearized packed; do
    echo "-- $n pages, $layout"
    farm-bench -n 5 --timeout 600 -- "$bin" "$work/scale.pdf" "$work/scale-out.pdf" "$layout"
  done
done
