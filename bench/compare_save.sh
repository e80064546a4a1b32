#!/usr/bin/env bash
# Whole-process comparison of load + plain save: our save_bench against
# `qpdf IN OUT` (which also reads every object and writes a new file), on
# a Ghostscript-made file of PAGES pages in its classic form and with object
# streams, run in turn by hyperfine; then the peak memory of each with
# /usr/bin/time -v. Builds the bench in build/bench.
#   usage: bench/compare_save.sh [PAGES...]   (default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- 2000
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
  -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" --target save_bench
bin=$(find build/bench -type f -name save_bench -perm -u+x | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for pages in "$@"; do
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
  echo "== $pages pages: $(stat -c %s "$work/classic.pdf") bytes classic, $(stat -c %s "$work/objstm.pdf") with object streams"
  for form in classic objstm; do
    "$bin" "$work/$form.pdf" "$work/ours.pdf"
    qpdf --check "$work/ours.pdf" >/dev/null
    hyperfine --warmup 1 --runs 10 --export-json "$work/$form.json" \
      -n "orvopdf $form" "$bin $work/$form.pdf $work/ours.pdf" \
      -n "qpdf $form" "qpdf $work/$form.pdf $work/theirs.pdf" >/dev/null
    python3 - "$work/$form.json" "$form" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
form = sys.argv[2]
ours, theirs = runs["orvopdf " + form], runs["qpdf " + form]
print(f"{form}: orvopdf median {ours * 1000:.1f} ms, qpdf median {theirs * 1000:.1f} ms, "
      f"orvopdf/qpdf = {ours / theirs:.2f}")
PY
    ours_kb=$(/usr/bin/time -v "$bin" "$work/$form.pdf" "$work/ours.pdf" 2>&1 | awk '/Maximum resident/ {print $6}')
    theirs_kb=$(/usr/bin/time -v qpdf "$work/$form.pdf" "$work/theirs.pdf" 2>&1 | awk '/Maximum resident/ {print $6}')
    echo "$form: peak RSS orvopdf ${ours_kb} KB, qpdf ${theirs_kb} KB"
  done
done
