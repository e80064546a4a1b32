#!/usr/bin/env bash
# Whole-process A/B timing of the same walk (load, visit every object,
# decode every stream) through our C interface, libqpdf and libmupdf, paired
# run by run with farm-bench, on Ghostscript files of several page counts in
# their classic, object-stream and uncompressed forms.
#   usage: bench/compare_engines.sh [PAGES...]   (default 1000 4000)
set -euo pipefail
cd "$(dirname "$0")/.."
pages=("${@:-1000 4000}")
read -r -a pages <<<"${pages[*]}"
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
  -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" --target orvo_walk qpdf_walk mupdf_walk >/dev/null
bin=build/bench/bench/engines
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "${pages[@]}"; do
  cat >"$work/p$n.ps" <<PS
%!PS
/Helvetica findfont 11 scalefont setfont
1 1 $n { /n exch def
  72 740 moveto (Page ) show n 6 string cvs show
  0 1 40 { /l exch def 72 720 l 16 mul sub moveto
    (The quick brown fox jumps over the lazy dog, line ) show l 3 string cvs show } for
  newpath 72 60 moveto n 7 mod 60 mul 100 add 90 lineto stroke
  showpage } for
PS
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$work/classic$n.pdf" "$work/p$n.ps"
  qpdf --object-streams=generate "$work/classic$n.pdf" "$work/objstm$n.pdf"
  qpdf --stream-data=uncompress "$work/classic$n.pdf" "$work/plain$n.pdf"
  for form in classic objstm plain; do
    f="$work/$form$n.pdf"
    echo "== $form, $n pages, $(stat -c %s "$f") bytes"
    for b in orvo_walk qpdf_walk mupdf_walk; do echo "$b: $("$bin/$b" "$f")"; done
    farm-bench -n 5 --vs "$bin/mupdf_walk $f" -- "$bin/orvo_walk" "$f"
    farm-bench -n 5 --vs "$bin/qpdf_walk $f" -- "$bin/orvo_walk" "$f"
  done
done
