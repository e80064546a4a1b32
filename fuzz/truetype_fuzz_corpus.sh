#!/usr/bin/env bash
# Seed corpus of the TrueType fuzz target, cut from the installed Debian
# fonts with fontTools: small subsets (plain letters, accented letters made
# of components, a few CJK glyphs), one without hinting tables, and a
# collection of two faces.
#   usage: fuzz/truetype_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
py=/usr/bin/python3
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
serif=/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf
droid=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf

sub() {  # source output unicodes
  $py -m fontTools.subset "$1" --output-file="$2" --unicodes="$3" \
    --notdef-outline --name-IDs='*' --layout-features='' --drop-tables+=GSUB,GPOS,GDEF,kern 2>/dev/null
}
sub "$dejavu" "$out/dejavu-latin.ttf" "U+0020-007E"
sub "$dejavu" "$out/dejavu-accents.ttf" "U+0041,U+00C0-00C5,U+0160,U+01FA"
sub "$serif" "$out/serif-letters.ttf" "U+0041-005A,U+20AC,U+2026"
sub "$droid" "$out/droid-cjk.ttf" "U+4E00-4E0F"
$py - "$out" <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
out = sys.argv[1]
bare = TTFont(out + "/serif-letters.ttf")
for tag in ("cvt ", "fpgm", "prep"):
    if tag in bare:
        del bare[tag]
bare.save(out + "/serif-bare.ttf")
c = TTCollection()
c.fonts = [TTFont(out + "/dejavu-latin.ttf"), TTFont(out + "/serif-letters.ttf")]
c.save(out + "/pair.ttc")
PY
