#!/usr/bin/env bash
# Whole-process A/B timing of the same walk (load, visit every object,
# decode every stream) through our C interface, libqpdf and libmupdf, paired
# run by run with farm-bench, on Ghostscript files of several page counts in
# their classic, object-stream and uncompressed forms, then on the larger
# PDF manuals Debian packages install under /usr/share/doc (other
# producers' files, mostly Flate-coded).
#   usage: bench/compare_engines.sh [PAGES...]   (default 1000 4000)
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
pages=("${@:-1000 4000}")
read -r -a pages <<<"${pages[*]}"
bench_build orvo_walk qpdf_walk mupdf_walk >/dev/null
bin=build/bench/bench/engines
bench_workdir
for n in "${pages[@]}"; do
  bench_gs_pages "$n" "$work/classic$n.pdf"
  qpdf --object-streams=generate "$work/classic$n.pdf" "$work/objstm$n.pdf"
  qpdf --stream-data=uncompress "$work/classic$n.pdf" "$work/plain$n.pdf"
  for form in classic objstm plain; do
    f="$work/$form$n.pdf"
    echo "== $form, $n pages, $(stat -c %s "$f") bytes"
    for b in orvo_walk qpdf_walk mupdf_walk; do echo "$b: $("$bin/$b" "$f")"; done
    farm-bench -n 5 --vs "$bin/mupdf_walk $f" -- "$bin/orvo_walk" "$f"
    farm-bench -n 5 --vs "$bin/qpdf_walk $f" -- "$bin/orvo_walk" "$f"
  done
done
# The Flate-heavy manuals of three Debian packages are always among them.
for m in valgrind/valgrind_manual nettle-dev/nettle zlib1g-dev/crc-doc.1.0; do
  [ -f "/usr/share/doc/$m.pdf.gz" ] ||
    { echo "/usr/share/doc/$m.pdf.gz is missing: apt-get install valgrind nettle-dev zlib1g-dev" >&2; exit 1; }
done
while IFS= read -r gz; do
  f="$work/$(basename "$gz" .gz)"
  zcat "$gz" >"$f"
  echo "== $(basename "$f"), $(stat -c %s "$f") bytes"
  for b in orvo_walk qpdf_walk mupdf_walk; do echo "$b: $("$bin/$b" "$f")"; done
  farm-bench -n 5 --vs "$bin/mupdf_walk $f" -- "$bin/orvo_walk" "$f"
  farm-bench -n 5 --vs "$bin/qpdf_walk $f" -- "$bin/orvo_walk" "$f"
done < <(find /usr/share/doc -name '*.pdf.gz' -size +300k | sort)
