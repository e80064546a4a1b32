#!/usr/bin/env bash
# Whole-process comparison of images: 100 pages, each loading a 1024 x 768
# JPEG and a 1024 x 768 PNG (photograph-like, made by Pillow) and placing
# both, written as a plain file, through orvopdf and through libHaru.
# orvopdf decodes the JPEG and encodes it again with DCT (its images are
# records of pixels); libHaru copies the JPEG's bytes. Both decode the PNG
# and store it with Flate. A second orvopdf run stores the JPEG with Flate
# too, which leaves out the DCT encoding. Builds the bench in build/bench.
#   usage: bench/compare_images.sh
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

bench_build image_pages_orvo image_pages_haru
orvo=$(bench_bin image_pages_orvo)
haru=$(bench_bin image_pages_haru)

bench_workdir
/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
from PIL import Image
h, w = 768, 1024
yy, xx = np.mgrid[0:h, 0:w]
rng = np.random.default_rng(3)
base = np.stack([xx * 255 // w, yy * 255 // h, (xx + yy) * 255 // (w + h)], -1)
photo = np.clip(base + rng.normal(0, 12, (h, w, 3)), 0, 255).astype(np.uint8)
Image.fromarray(photo).save(sys.argv[1] + "/photo.jpg", quality=85)
Image.fromarray(photo).save(sys.argv[1] + "/photo.png")
PY
pages=100
"$orvo" "$work/photo.jpg" "$work/photo.png" $pages "$work/orvo.pdf"
"$haru" "$work/photo.jpg" "$work/photo.png" $pages "$work/haru.pdf"
for f in orvo haru; do
  qpdf --check "$work/$f.pdf" >/dev/null
  echo "$f: $(qpdf --show-npages "$work/$f.pdf") pages, $(stat -c %s "$work/$f.pdf") bytes"
done

hyperfine --warmup 1 --runs 5 --export-json "$work/result.json" \
  -n "orvopdf" "$orvo $work/photo.jpg $work/photo.png $pages $work/orvo.pdf" \
  -n "libHaru" "$haru $work/photo.jpg $work/photo.png $pages $work/haru.pdf" \
  -n "orvopdf JPEG as Flate" "$orvo $work/photo.jpg $work/photo.png $pages $work/orvo2.pdf --flate"
ours=$(bench_median_ms "$work/result.json" orvopdf)
theirs=$(bench_median_ms "$work/result.json" libHaru)
flate=$(bench_median_ms "$work/result.json" "orvopdf JPEG as Flate")
printf 'orvopdf median %.0f ms, libHaru median %.0f ms, orvopdf/libHaru = %.2f; JPEG stored with Flate %.0f ms\n' \
  "$ours" "$theirs" "$(bench_ratio "$ours" "$theirs")" "$flate"
