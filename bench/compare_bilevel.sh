#!/usr/bin/env bash
# Whole-process comparison of Group 4 coding: our coder (bilevel_encode) and
# libtiff's (tiffcp -c g4) on the same pages, rendered by Ghostscript at 300
# dpi (a page of text, and the same with line art), timed by farm-bench in
# pairs; then the coded sizes, ours against libtiff's one-strip data, and
# our JBIG2 size beside them. Builds the bench in build/bench.
#   usage: bench/compare_bilevel.sh [RUNS]   (default 15)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
runs=${1:-15}

bench_build bilevel_encode
bin=$(bench_bin bilevel_encode)
bench_workdir

cat >"$work/text.ps" <<'PS'
%!PS
/Times-Roman findfont 10 scalefont setfont
0 1 60 { /l exch def 54 760 l 11.5 mul sub moveto
  (Bilevel pages: the quick brown fox jumps over the lazy dog; 0123456789, line ) show
  l 3 string cvs show } for
showpage
PS
cat >"$work/art.ps" <<'PS'
%!PS
/Helvetica findfont 9 scalefont setfont
0 1 30 { /l exch def 54 760 l 12 mul sub moveto (Figure text beside the drawing, line ) show l 3 string cvs show } for
2 setlinewidth
0 1 40 { /i exch def newpath 306 200 i 5 mul 10 add 0 360 arc stroke } for
0 10 500 { /x exch def newpath 54 x add 60 moveto 300 x 0.5 mul add 380 lineto stroke } for
showpage
PS

for page in text art; do
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -r300 -o "$work/$page.pbm" "$work/$page.ps"
  # libtiff's input: the same raster, uncompressed in one strip.
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=tiffg4 -r300 -o "$work/$page.g4gs.tif" "$work/$page.ps"
  tiffcp -c none -r 100000 "$work/$page.g4gs.tif" "$work/$page.tif"
  echo "== $page page: ours (A) against tiffcp -c g4 (B)"
  farm-bench -n "$runs" --vs "tiffcp -c g4 -r 100000 $work/$page.tif $work/$page.lib.tif" -- \
    "$bin" g4 "$work/$page.pbm" "$work/$page.g4"
  "$bin" jbig2 "$work/$page.pbm" "$work/$page.jb2"
  # The data of libtiff's one strip: the file less its header and directory.
  libsize=$(tiffinfo -s "$work/$page.lib.tif" | awk '/^ +0:/ { gsub(/[\[\],]/, " "); print $3 }')
  printf '%-6s ours G4 %8d bytes   libtiff G4 %8d bytes   ours JBIG2 %8d bytes\n' "$page" \
    "$(stat -c %s "$work/$page.g4")" "$libsize" "$(stat -c %s "$work/$page.jb2")"
done
