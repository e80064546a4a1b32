#!/usr/bin/env bash
# Runs the drawing example, checks its file with qpdf, renders the page
# with pdftoppm (drawing_example.png beside the file, shown by the README)
# and samples pixels where the example draws its shapes.
#   check_drawing_example.sh <drawing_example binary> <output directory>
set -euo pipefail
example=$1
dir=$2
mkdir -p "$dir"
"$example" "$dir/drawing_example.pdf"
qpdf --check "$dir/drawing_example.pdf" >/dev/null
# At 100 dpi a pixel is one of the example's units.
pdftoppm -r 100 -singlefile -png "$dir/drawing_example.pdf" "$dir/drawing_example"
pdftoppm -r 100 -singlefile -aa no -aaVector no "$dir/drawing_example.pdf" "$dir/drawing_example"
python3 - "$dir/drawing_example.ppm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields = data.split(maxsplit=4)
width, height = int(fields[1]), int(fields[2])
pixels = fields[4]
assert (width, height) == (850, 1100), (width, height)
def at(x, y):
    i = (y * width + x) * 3
    return tuple(pixels[i:i + 3])
white = (255, 255, 255)
expected = [
    ((150, 125), (217, 26, 26)),    # filled rectangle
    ((20, 20), white),
    ((420, 125), (179, 242, 179)),  # rounded rectangle
    ((380, 360), (26, 102, 230)),   # pie
    ((490, 340), white),            # the pie's missing wedge
    ((695, 430), (89, 89, 89)),     # chord
    ((695, 300), white),
    ((200, 860), (242, 204, 26)),   # stripe inside the clip
    ((60, 720), white),             # stripe outside the clip
]
bad = [(p, at(*p), rgb) for p, rgb in expected if max(abs(a - b) for a, b in zip(at(*p), rgb)) > 3]
if at(600, 860) == white:
    bad.append(((600, 860), white, "pattern"))
if bad:
    sys.exit("unexpected pixels: %r" % bad)
PY
rm -f "$dir/drawing_example.ppm"
echo "drawing example: $dir/drawing_example.pdf and .png checked"
