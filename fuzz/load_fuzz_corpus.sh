#!/usr/bin/env bash
# Seed corpus of the file-loading fuzz target, made with independent tools:
# Ghostscript and MuPDF files, and qpdf's plain, object-stream, linearized
# and QDF rewrites of them.
#   usage: fuzz/load_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/pages.ps" <<'PS'
%!PS
/Helvetica findfont 18 scalefont setfont
1 1 3 { /n exch def 72 700 moveto (Page ) show n 3 string cvs show
  newpath 72 72 moveto 200 300 lineto stroke showpage } for
PS
printf 'BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n0 0 m 100 100 l S\n' >"$work/content.txt"

ps2pdf "$work/pages.ps" "$out/gs.pdf"
mutool create -o "$out/mutool.pdf" "$work/content.txt" "$work/content.txt"
for src in gs mutool; do
  qpdf "$out/$src.pdf" "$out/$src-qpdf.pdf"
  qpdf --object-streams=generate "$out/$src.pdf" "$out/$src-objstm.pdf"
  qpdf --linearize "$out/$src.pdf" "$out/$src-linear.pdf"
  qpdf --linearize --object-streams=generate "$out/$src.pdf" "$out/$src-linear-objstm.pdf"
  qpdf --qdf --object-streams=disable "$out/$src.pdf" "$out/$src-qdf.pdf"
  # An uncompressed form, so that mutations reach the syntax, not zlib.
  qpdf --stream-data=uncompress --compress-streams=n --object-streams=generate \
    "$out/$src.pdf" "$out/$src-objstm-plain.pdf"
done
