#!/usr/bin/env bash
# Opening and decrypting every object of a 2,000-page AES-128 file: our
# load_bench (password check, every object read and decrypted, every
# stream decoded) against `qpdf --password=... --decrypt in out`.
#   usage: bench/compare_encrypted_load.sh [PAGES]   (default 2000)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
pages=${1:-2000}
bench_build load_bench >/dev/null
bin=$(bench_bin load_bench)

bench_workdir
bench_gs_pages "$pages" "$work/plain.pdf"
qpdf "$work/plain.pdf" --encrypt user owner 128 --use-aes=y -- "$work/aes.pdf"
echo "pages: $(qpdf --show-npages --password=user "$work/aes.pdf")"
ls -l "$work/aes.pdf"
"$bin" "$work/aes.pdf" user

hyperfine --warmup 2 --runs 10 --export-json "$work/result.json" \
  -n "orvopdf" "$bin $work/aes.pdf user" \
  -n "qpdf --decrypt" "qpdf --password=user --decrypt $work/aes.pdf $work/out.pdf"
ours=$(bench_median_ms "$work/result.json" orvopdf)
theirs=$(bench_median_ms "$work/result.json" "qpdf --decrypt")
printf 'orvopdf median %.1f ms, qpdf --decrypt median %.1f ms, orvopdf/qpdf = %.2f\n' \
  "$ours" "$theirs" "$(bench_ratio "$ours" "$theirs")"
