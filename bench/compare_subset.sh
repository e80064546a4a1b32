#!/usr/bin/env bash
# Whole-process comparison of subsetting a large CJK font: our subset_bench
# (composite form, glyph ids kept) against pyftsubset on the same glyphs,
# with its ids kept and renumbered. Prints hyperfine's timings and the
# output sizes. Builds the bench in build/bench.
#   usage: bench/compare_subset.sh [GLYPHS] [FONT]   (default 3000, Droid Sans Fallback)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
count=${1:-3000}
font=${2:-/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf}

bench_build subset_bench
bin=$(bench_bin subset_bench)

bench_workdir
# The glyphs of the first COUNT CJK ideographs the font maps.
/usr/bin/python3 - "$font" "$count" >"$work/gids.txt" <<'PY'
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
cmap = f.getBestCmap()
gids = []
for u in range(0x4E00, 0xA000):
    if u in cmap:
        g = f.getGlyphID(cmap[u])
        if g not in gids:
            gids.append(g)
    if len(gids) == int(sys.argv[2]):
        break
print(",".join(map(str, gids)))
PY

pyft="/usr/bin/python3 -m fontTools.subset $font --gids-file=$work/gids.txt --notdef-outline"
hyperfine --warmup 1 --runs 10 --export-json "$work/times.json" \
  -n ours "$bin $font $work/gids.txt $work/ours.ttf" \
  -n pyftsubset-retain-gids "$pyft --retain-gids --output-file=$work/retain.ttf" \
  -n pyftsubset "$pyft --output-file=$work/renumbered.ttf"
/usr/bin/python3 - "$work/times.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%-24s median %.1f ms" % (r["command"], r["median"] * 1000))
PY
for f in ours retain renumbered; do
  printf '%-12s %10d bytes\n' "$f" "$(stat -c %s "$work/$f.ttf")"
done
/usr/bin/python3 tests/resources/check_subset.py "$work/ours.ttf" "$font" cid <(tr ',' '\n' <"$work/gids.txt")
