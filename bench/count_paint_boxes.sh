#!/usr/bin/env bash
# Instructions per page paint box, counted by valgrind's callgrind over
# PDFPageCreatePaintBox alone, with BOXES boxes on one page: flat in the
# number of boxes while nothing is edited between them; with --edit (an
# array elsewhere gains an item between two boxes) each box compares the
# page's items with what it kept of them.
#   usage: bench/count_paint_boxes.sh [--edit] [BOXES...]   (default 200 400 800)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
edit=()
if [ "${1:-}" = --edit ]; then
  edit=(--edit)
  shift
fi
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(200 400 800)
bench_build paint_boxes_orvo >/dev/null
bin=$(bench_bin paint_boxes_orvo)
printf '%8s %14s %10s\n' boxes instructions per-box
for k in "${args[@]}"; do
  n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='PDFPageCreatePaintBox' \
    "$bin" "$k" "${edit[@]}" 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,)
  printf '%8s %14s %10s\n' "$k" "$n" "$((n / k))"
done
