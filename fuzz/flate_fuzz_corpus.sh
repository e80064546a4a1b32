#!/usr/bin/env bash
# Seed corpus of the Flate fuzz target, made with python's zlib: each file is
# a parameter byte (0: no predictor, 1: PNG rows, 2: TIFF rows) and a zlib
# stream: stored, fastest and best levels, flushed blocks, a preset
# dictionary, text and binary data.
#   usage: fuzz/flate_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
/usr/bin/python3 - "$out" <<'PY'
import random, sys, zlib
out = sys.argv[1]
random.seed(5)
text = b"BT /F1 12 Tf 72 712 Td (A line of text) Tj ET\n" * 40
binary = bytes(random.randrange(16) for _ in range(3000))
n = 0
def put(param, stream):
    global n
    with open("%s/seed%02d" % (out, n), "wb") as f:
        f.write(bytes([param]) + stream)
    n += 1
for data in (text, binary, b""):
    for level in (0, 1, 6, 9):
        put(0, zlib.compress(data, level))
    c = zlib.compressobj(6)
    put(0, b"".join(c.compress(data[i:i + 300]) + c.flush(zlib.Z_FULL_FLUSH)
                    for i in range(0, len(data), 300)) + c.flush())
put(1, zlib.compress(bytes([2]) + bytes(range(1, 40)) + bytes([1]) + bytes(39)))
put(2, zlib.compress(binary))
c = zlib.compressobj(zdict=b"a shared dictionary")
put(0, c.compress(b"a shared dictionary") + c.flush())
PY
