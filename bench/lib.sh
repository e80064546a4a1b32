# shellcheck shell=bash
# Pieces shared by the bench/compare_*.sh scripts; sourced, not run. It
# moves to the top of the tree, so paths in the scripts are relative to it.
cd "$(dirname "${BASH_SOURCE[0]}")/.." || exit 1
jobs=$(( $(nproc) < 3 ? $(nproc) : 3 ))

# bench_build TARGET...: a release build of the benchmarks in build/bench,
# without the tests and examples.
bench_build() {
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCH=ON -DORVO_BUILD_TESTS=OFF \
    -DORVO_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build build/bench -j"$jobs" --target "$@"
}

# bench_bin NAME: the path of a built bench program (build/bench may be a
# link to another build folder).
bench_bin() { find build/bench/ -type f -name "$1" -perm -u+x | head -n 1; }

# bench_workdir: a scratch folder in $work, removed when the script ends.
bench_workdir() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# bench_gs_pages PAGES OUT.pdf: a Ghostscript file of PAGES distinct pages
# of text and line art, like an ordinary long document.
bench_gs_pages() {
  local ps="${2%.pdf}.ps"
  cat >"$ps" <<PS
%!PS
/Helvetica findfont 11 scalefont setfont
1 1 $1 { /n exch def
  72 740 moveto (Page ) show n 6 string cvs show
  0 1 40 { /l exch def 72 720 l 16 mul sub moveto
    (The quick brown fox jumps over the lazy dog, line ) show l 3 string cvs show } for
  newpath 72 60 moveto n 7 mod 60 mul 100 add 90 lineto stroke
  showpage } for
PS
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$2" "$ps"
}

# bench_median_ms RESULT.json NAME: the median of hyperfine's run NAME, in ms.
bench_median_ms() {
  python3 - "$1" "$2" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(runs[sys.argv[2]] * 1000)
PY
}

# bench_ratio A B: A / B.
bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
