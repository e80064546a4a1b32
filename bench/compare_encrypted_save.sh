#!/usr/bin/env bash
# Loading a 2,000-page file and saving an AES-128 encrypted copy, whole
# process: our save_bench against `qpdf --encrypt u o 128 --use-aes=y -- in
# out`, run in turn by hyperfine; then the peak memory of each.
#   usage: bench/compare_encrypted_save.sh [PAGES]   (default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-2000}
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
  -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" --target save_bench >/dev/null
bin=$(find build/bench -type f -name save_bench -perm -u+x | head -n 1)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$work/plain.pdf" "$work/pages.ps"
export ORVO_USER_PASSWORD=u ORVO_OWNER_PASSWORD=o
"$bin" "$work/plain.pdf" "$work/ours.pdf" aes128
qpdf --password=u --check "$work/ours.pdf" >/dev/null
qpdf --password=o --show-encryption "$work/ours.pdf" | grep -E "^R = |stream encryption method"
echo "pages: $(qpdf --show-npages --password=u "$work/ours.pdf"), $(stat -c %s "$work/plain.pdf") bytes in"

hyperfine --warmup 2 --runs 10 --export-json "$work/result.json" \
  -n "orvopdf" "$bin $work/plain.pdf $work/ours.pdf aes128" \
  -n "qpdf --encrypt" "qpdf --encrypt u o 128 --use-aes=y -- $work/plain.pdf $work/theirs.pdf" >/dev/null
python3 - "$work/result.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = runs["orvopdf"], runs["qpdf --encrypt"]
print(f"orvopdf median {ours * 1000:.1f} ms, qpdf --encrypt median {theirs * 1000:.1f} ms, "
      f"orvopdf/qpdf = {ours / theirs:.2f}")
PY
ours_kb=$(/usr/bin/time -v "$bin" "$work/plain.pdf" "$work/ours.pdf" aes128 2>&1 | awk '/Maximum resident/ {print $6}')
theirs_kb=$(/usr/bin/time -v qpdf --encrypt u o 128 --use-aes=y -- "$work/plain.pdf" "$work/theirs.pdf" 2>&1 |
  awk '/Maximum resident/ {print $6}')
echo "peak RSS orvopdf ${ours_kb} KB, qpdf ${theirs_kb} KB"
