#!/usr/bin/env bash
# Seed corpus of the interactive fuzz target: scripts that run every
# operation in turn (the operation byte is taken modulo the count of
# operations, 24) over a new document, and the same over a small file
# with a thread, a link and a form field that qpdf lays out.
#   usage: fuzz/interactive_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
/usr/bin/python3 - "$out" <<'PY'
import os, subprocess, sys, tempfile
out = sys.argv[1]
raw = b"""%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R /Threads [5 0 R] /AcroForm << /Fields [7 0 R] >> >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /B [6 0 R] /Annots [8 0 R] >> endobj
4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj
5 0 obj << /Type /Thread /I << /Title (T) >> /F 6 0 R >> endobj
6 0 obj << /T 5 0 R /P 3 0 R /R [0 0 10 10] /N 6 0 R /V 6 0 R >> endobj
7 0 obj << /FT /Tx /T (f) /V (v) >> endobj
8 0 obj << /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /URI /URI (u) >> >> endobj
trailer << /Root 1 0 R >>
%%EOF
"""
with tempfile.TemporaryDirectory() as work:
    src = os.path.join(work, 'raw.pdf')
    open(src, 'wb').write(raw)
    fixed = os.path.join(work, 'fixed.pdf')
    subprocess.run(['qpdf', src, fixed], check=False, stderr=subprocess.DEVNULL)
    doc = open(fixed, 'rb').read()
ops = 24
for n in range(8):
    script = []
    for op in range(ops):
        script += [(op + n * 7) % ops] + [(op * 5 + k + n) % 9 for k in range(8)]
    script = script[:255]
    for name, tail in (('new', b''), ('file', doc)):
        with open(os.path.join(out, '%s-%d' % (name, n)), 'wb') as f:
            f.write(bytes([len(script)]) + bytes(script) + tail)
PY
