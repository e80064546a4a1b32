#!/usr/bin/env bash
# Seed corpus of the form-field fuzz target: the small forms the field
# tests generate (pikepdf, Ghostscript with mutool, mutool), each also in
# qpdf's QDF form, uncompressed, so that mutations reach the field syntax.
#   usage: fuzz/field_list_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
here=$(cd "$(dirname "$0")/../tests/interactive" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cp "$here"/make_forms.py "$here"/widgets.ps "$here"/add_acroform.js "$here"/make_form_mutool.js "$work"
(
  cd "$work"
  /usr/bin/python3 make_forms.py .
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=gs_widgets.pdf widgets.ps
  mutool run add_acroform.js gs_widgets.pdf gs.pdf
  mutool run make_form_mutool.js mu.pdf
)
for f in form cycles gs mu; do
  cp "$work/$f.pdf" "$out/$f.pdf"
  qpdf --qdf --object-streams=disable "$work/$f.pdf" "$out/$f-qdf.pdf"
done
