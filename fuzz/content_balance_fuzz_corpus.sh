#!/usr/bin/env bash
# Seed corpus of the content balance fuzz target: each file is a byte that
# chooses where the first of two streams ends, then content with states,
# text objects, marked sequences, strings, comments and inline images of
# every kind of data the counter tells apart, and operands left open.
#   usage: fuzz/content_balance_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
/usr/bin/python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
seeds = [
    b"q 1 0 0 rg 0 0 5 5 re f Q Q q",
    b"/Span <</ActualText (x\\) q)>> BDC BT /F1 12 Tf (a) Tj ET q EMC % Q\n<71> Tj",
    b"q BI /W 8 /H 1 /BPC 8 /CS /G ID \nEI Q\n\n\n\nEI Q",
    b"q BI /W 3 /H 2 /IM true ID \x80\x81EI Q",
    b"q BI /W 2 /H 1 /BPC 4 /CS [/I /RGB 1 <000000ffffff>] /DP <</K -1>> ID Q EI Q",
    b"q BI /W 4 /H 4 /BPC 8 /CS /G /F [/A85 /Fl] ID \nEI \x80\xff Q\nEI 0 0 m Q",
    b"q BI /W 4 /H 4 /BPC 8 /CS /CS0 /F /DCT ID \nEI (a\xff) Tj 1.5 0 Td EMC\nEI Q",
    b"q BT [(a) -20 (b\\) c] TJ [<41 42> << /A [1 (x (y) ] >> ] >> [(z\\",
]
for i, s in enumerate(seeds):
    with open("%s/seed%02d" % (out, i), "wb") as f:
        f.write(bytes([len(s) // 2]) + s)
PY
