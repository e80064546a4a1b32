#!/usr/bin/env bash
# Whole-process comparison of loading a large file: our load_bench (read
# every object, decode every stream) against `qpdf --check`, which does the
# same work, on a 2,000-page file in its classic form and with object
# streams. Builds the bench in build/bench.
#   usage: bench/compare_load.sh [PAGES]   (default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-2000}
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
  -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" --target load_bench
bin=$(find build/bench -type f -name load_bench -perm -u+x | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Distinct pages of text and line art, like an ordinary long document.
cat >"$work/pages.ps" <<PS
%!PS
/Helvetica findfont 11 scalefont setfont
1 1 $pages { /n exch def
  72 740 moveto (Page ) show n 6 string cvs show
  0 1 40 { /l exch def 72 720 l 16 mul sub moveto
    (The quick brown fox jumps over the lazy dog, line ) show l 3 string cvs show } for
  newpath 72 60 moveto n 7 mod 60 mul 100 add 90 lineto stroke
  showpage } for
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$work/classic.pdf" "$work/pages.ps"
qpdf --object-streams=generate "$work/classic.pdf" "$work/objstm.pdf"
echo "pages: $(qpdf --show-npages "$work/classic.pdf")"
ls -l "$work/classic.pdf" "$work/objstm.pdf"
"$bin" "$work/classic.pdf"
"$bin" "$work/objstm.pdf"

hyperfine --warmup 2 --runs 10 --export-json "$work/result.json" \
  -n "orvopdf classic" "$bin $work/classic.pdf" \
  -n "qpdf --check classic" "qpdf --check $work/classic.pdf" \
  -n "orvopdf objstm" "$bin $work/objstm.pdf" \
  -n "qpdf --check objstm" "qpdf --check $work/objstm.pdf"
python3 - "$work/result.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
for form in ("classic", "objstm"):
    ours, theirs = runs["orvopdf " + form], runs["qpdf --check " + form]
    print(f"{form}: orvopdf median {ours * 1000:.1f} ms, qpdf --check median {theirs * 1000:.1f} ms, "
          f"qpdf/orvopdf = {theirs / ours:.1f}")
PY
