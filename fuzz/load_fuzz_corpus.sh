#!/usr/bin/env bash
# Seed corpus of the file-loading fuzz target, made with independent tools:
# Ghostscript and MuPDF files, and qpdf's plain, object-stream, linearized
# and QDF rewrites of them.
#   usage: fuzz/load_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
# shellcheck source=fuzz/pdf_sources.sh
source "$(dirname "$0")/pdf_sources.sh"

pdf_sources "$out" 3 'newpath 72 72 moveto 200 300 lineto stroke' \
  $'BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n0 0 m 100 100 l S' 2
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
