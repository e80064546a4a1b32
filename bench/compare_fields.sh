#!/usr/bin/env bash
# Whole-process comparison of filling a form: field_fill_orvo (list every
# field, read its value, fill every text field, save) against the same work
# through pikepdf, on a form pikepdf writes with FIELDS text fields in
# groups of ten under parent fields, each with an appearance stream.
# Paired runs with farm-bench; builds the bench in build/bench.
#   usage: bench/compare_fields.sh [FIELDS]   (default 5000)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
fields=${1:-5000}

bench_build field_fill_orvo
bin=$(bench_bin field_fill_orvo)

bench_workdir
/usr/bin/python3 - "$fields" "$work/form.pdf" <<'PY'
import sys
import pikepdf
from pikepdf import Array, Dictionary, Name, String
count, out = int(sys.argv[1]), sys.argv[2]
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
page = pdf.pages[0].obj
page.Annots = Array()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
fields = Array()
for g in range((count + 9) // 10):
    group = pdf.make_indirect(Dictionary(T=String("group%d" % g), FT=Name.Tx, Kids=Array()))
    for i in range(min(10, count - 10 * g)):
        ap = pdf.make_stream(b"BT /Helv 10 Tf 2 4 Td (old) Tj ET", Type=Name.XObject, Subtype=Name.Form,
                             BBox=[0, 0, 100, 20], Resources=Dictionary(Font=Dictionary(Helv=font)))
        w = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Parent=group, P=page,
                                         T=String("f%d" % i), Rect=[10, 10, 110, 30], F=4,
                                         V=String("old"), DA=String("/Helv 10 Tf 0 g"), AP=Dictionary(N=ap)))
        group.Kids.append(w)
        page.Annots.append(w)
    fields.append(group)
pdf.Root.AcroForm = Dictionary(Fields=fields, DR=Dictionary(Font=Dictionary(Helv=font)))
pdf.save(out)
PY
ls -l "$work/form.pdf"
"$bin" "$work/form.pdf" "$work/ours.pdf"
/usr/bin/python3 bench/field_fill_pikepdf.py "$work/form.pdf" "$work/theirs.pdf"
qpdf --check "$work/ours.pdf" >/dev/null
farm-bench -n 10 --warmup 2 \
  --vs "/usr/bin/python3 bench/field_fill_pikepdf.py $work/form.pdf $work/theirs.pdf" \
  -- "$bin" "$work/form.pdf" "$work/ours.pdf"
