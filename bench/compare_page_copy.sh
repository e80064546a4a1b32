#!/usr/bin/env bash
# Whole-process comparison of copying every page of a file into a new
# document and saving it: our page_copy_bench against
# `qpdf --empty --pages IN -- OUT` in each layout (plain, linearized,
# packed with object streams), on a Ghostscript-made file of PAGES pages,
# run in turn by hyperfine; then the peak memory of each with
# /usr/bin/time -v; in the plain layout also against the same copy made
# through libqpdf in one process (bench/engines/qpdf_page_copy.cpp), when
# libqpdf's headers are installed. Builds the bench in build/bench.
#   usage: bench/compare_page_copy.sh [PAGES...]   (default 2000)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
[ $# -gt 0 ] || set -- 2000

bench_build page_copy_bench
bin=$(bench_bin page_copy_bench)
# The target exists only where libqpdf's headers are installed.
libqpdf=
if cmake --build build/bench -j"$jobs" --target qpdf_page_copy >/dev/null 2>&1; then
  libqpdf=$(bench_bin qpdf_page_copy)
fi

bench_workdir
for pages in "$@"; do
  bench_gs_pages "$pages" "$work/in.pdf"
  echo "== $pages pages: $(stat -c %s "$work/in.pdf") bytes"
  for layout in plain linearized packed; do
    case $layout in
      plain) qpdf_layout= ;;
      linearized) qpdf_layout=--linearize ;;
      packed) qpdf_layout=--object-streams=generate ;;
    esac
    "$bin" "$work/in.pdf" "$work/ours.pdf" "$layout"
    qpdf --check "$work/ours.pdf" >/dev/null
    [ "$(qpdf --show-npages "$work/ours.pdf")" = "$pages" ]
    hyperfine --warmup 1 --runs 10 --export-json "$work/$layout.json" \
      -n "orvopdf $layout" "$bin $work/in.pdf $work/ours.pdf $layout" \
      -n "qpdf $layout" "qpdf $qpdf_layout --empty --pages $work/in.pdf -- $work/theirs.pdf" >/dev/null
    ours=$(bench_median_ms "$work/$layout.json" "orvopdf $layout")
    theirs=$(bench_median_ms "$work/$layout.json" "qpdf $layout")
    printf '%s: orvopdf median %.1f ms, qpdf median %.1f ms, orvopdf/qpdf = %.2f\n' \
      "$layout" "$ours" "$theirs" "$(bench_ratio "$ours" "$theirs")"
    ours_kb=$(/usr/bin/time -v "$bin" "$work/in.pdf" "$work/ours.pdf" "$layout" 2>&1 |
      awk '/Maximum resident/ {print $6}')
    # shellcheck disable=SC2086
    theirs_kb=$(/usr/bin/time -v qpdf $qpdf_layout --empty --pages "$work/in.pdf" -- "$work/theirs.pdf" 2>&1 |
      awk '/Maximum resident/ {print $6}')
    echo "$layout: peak RSS orvopdf ${ours_kb} KB, qpdf ${theirs_kb} KB"
  done
  if [ -n "$libqpdf" ]; then
    hyperfine --warmup 1 --runs 10 --export-json "$work/lib.json" \
      -n "orvopdf" "$bin $work/in.pdf $work/ours.pdf plain" \
      -n "libqpdf" "$libqpdf $work/in.pdf $work/theirs.pdf" >/dev/null
    ours=$(bench_median_ms "$work/lib.json" orvopdf)
    theirs=$(bench_median_ms "$work/lib.json" libqpdf)
    printf 'libqpdf, plain: orvopdf median %.1f ms, libqpdf median %.1f ms, orvopdf/libqpdf = %.2f\n' \
      "$ours" "$theirs" "$(bench_ratio "$ours" "$theirs")"
  fi
done
