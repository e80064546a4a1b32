#!/usr/bin/env bash
# Opening and decrypting every object of a 2,000-page AES-128 file: our
# load_bench (password check, every object read and decrypted, every
# stream decoded) against `qpdf --password=... --decrypt in out`.
#   usage: bench/compare_encrypted_load.sh [PAGES]   (default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
pages=${1:-2000}
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
  -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/bench -j"$jobs" --target load_bench >/dev/null
bin=$(find build/bench -type f -name load_bench -perm -u+x | head -n 1)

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
qpdf "$work/plain.pdf" --encrypt user owner 128 --use-aes=y -- "$work/aes.pdf"
echo "pages: $(qpdf --show-npages --password=user "$work/aes.pdf")"
ls -l "$work/aes.pdf"
"$bin" "$work/aes.pdf" user

hyperfine --warmup 2 --runs 10 --export-json "$work/result.json" \
  -n "orvopdf" "$bin $work/aes.pdf user" \
  -n "qpdf --decrypt" "qpdf --password=user --decrypt $work/aes.pdf $work/out.pdf"
python3 - "$work/result.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = runs["orvopdf"], runs["qpdf --decrypt"]
print(f"orvopdf median {ours * 1000:.1f} ms, qpdf --decrypt median {theirs * 1000:.1f} ms, "
      f"orvopdf/qpdf = {ours / theirs:.2f}")
PY
