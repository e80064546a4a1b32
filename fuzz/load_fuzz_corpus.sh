#!/usr/bin/env bash
# Seed corpus of the file-loading fuzz target, made with independent tools:
# Ghostscript and MuPDF files, and qpdf's plain, object-stream, linearized
# and QDF rewrites of them; a MuPDF file whose font is named with 139
# bytes, and small files whose last object is numbered far above the rest.
#   usage: fuzz/load_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
# shellcheck source=fuzz/pdf_sources.sh
source "$(dirname "$0")/pdf_sources.sh"

pdf_sources "$out" 3 'newpath 72 72 moveto 200 300 lineto stroke' \
  $'BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n0 0 m 100 100 l S' 2
for src in gs mutool; do
  qpdf "$out/$src.pdf" "$out/$src-qpdf.pdf"
  qpdf --object-streams=generate "$out/$src.pdf" "$out/$src-objstm.pdf"
  qpdf --linearize "$out/$src.pdf" "$out/$src-linear.pdf"
  qpdf --linearize --object-streams=generate "$out/$src.pdf" "$out/$src-linear-objstm.pdf"
  qpdf --qdf --object-streams=disable "$out/$src.pdf" "$out/$src-qdf.pdf"
  # An uncompressed form, so that mutations reach the syntax, not zlib.
  qpdf --stream-data=uncompress --compress-streams=n --object-streams=generate \
    "$out/$src.pdf" "$out/$src-objstm-plain.pdf"
done

# A font resource named with 139 bytes, used by Tf, and in an object stream.
name=Lorem_ipsum_dolor_sit_amet_consectetur_adipiscing_elit_sed_do_eiusmod_tempor_incididunt_ut_labore_et_dolore_magna_aliqua_Ut_enim_ad_mini
printf '%%%%Font %s Helvetica\nBT /%s 20 Tf 20 60 Td (Hello) Tj ET\n' "$name" "$name" >"$out/long-name.txt"
mutool create -o "$out/long-name.pdf" "$out/long-name.txt"
rm "$out/long-name.txt"
qpdf --object-streams=generate "$out/long-name.pdf" "$out/long-name-objstm.pdf"

# far_numbered FILE N FORM: a page whose content stream is object N, after
# objects 1 to 3, listed by a classic table (FORM "table") or by a
# cross-reference stream that is object N + 1 (FORM "stream").
far_numbered() {
  local file=$1 n=$2 form=$3 body="%PDF-1.7"$'\n' offsets=() text
  local -a objects=("<</Type /Catalog /Pages 2 0 R>>" "<</Type /Pages /Kids [3 0 R] /Count 1>>"
    "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 80] /Contents $n 0 R>>")
  for i in 0 1 2; do
    offsets+=(${#body})
    body+="$((i + 1)) 0 obj"$'\n'"${objects[i]}"$'\n'"endobj"$'\n'
  done
  text="0 0 m 100 40 l S"
  offsets+=(${#body})
  body+="$n 0 obj"$'\n'"<</Length ${#text}>>"$'\n'"stream"$'\n'"$text"$'\n'"endstream"$'\n'"endobj"$'\n'
  local xref=${#body}
  if [ "$form" = table ]; then
    body+="xref"$'\n'"0 4"$'\n'"0000000000 65535 f "$'\n'
    for i in 0 1 2; do body+=$(printf '%010d 00000 n ' "${offsets[i]}")$'\n'; done
    body+="$n 1"$'\n'$(printf '%010d 00000 n ' "${offsets[3]}")$'\n'
    body+="trailer"$'\n'"<</Size $((n + 1)) /Root 1 0 R>>"$'\n'
    printf '%s' "$body" >"$file"
  else
    # Rows of 1 + 4 + 1 bytes: type, offset, generation.
    local rows='\x00\x00\x00\x00\x00\xff'
    for at in "${offsets[@]}" "$xref"; do
      rows+=$(printf '\\x01\\x%02x\\x%02x\\x%02x\\x%02x\\x00' $((at >> 24 & 255)) $((at >> 16 & 255)) \
        $((at >> 8 & 255)) $((at & 255)))
    done
    printf '%s' "$body" >"$file"
    printf '%s 0 obj\n<</Type /XRef /Size %s /W [1 4 1] /Index [0 4 %s 2] /Root 1 0 R /Length 36>>\nstream\n' \
      $((n + 1)) $((n + 2)) "$n" >>"$file"
    printf "$rows" >>"$file"
    printf '\nendstream\nendobj\n' >>"$file"
  fi
  printf 'startxref\n%s\n%%%%EOF\n' "$xref" >>"$file"
}
for n in 65536 156341; do
  far_numbered "$out/far-$n-table.pdf" "$n" table
  far_numbered "$out/far-$n-stream.pdf" "$n" stream
done

# A page tree as readers take it and not as it stands: a node and a page
# each listed twice, a kid without Type, a direct page, and Kids entries
# that name no page.
tree_objects=("<</Type /Catalog /Pages 2 0 R>>"
  "<</Type /Pages /Kids [4 0 R 4 0 R null 3 0 R 7 (x) <<>> 9 0 R 5 0 R <</MediaBox [0 0 50 50]>>] /Count 3>>"
  "<</Type /Page /Parent 2 0 R /MediaBox [0 0 200 80]>>"
  "<</Type /Pages /Parent 2 0 R /Kids [3 0 R 6 0 R 3 0 R] /Count 3>>"
  "<</Parent 2 0 R /Kids [6 0 R] /Count 1>>"
  "<</Parent 4 0 R /MediaBox [0 0 100 80]>>")
body="%PDF-1.7"$'\n'
offsets=()
for i in "${!tree_objects[@]}"; do
  offsets+=(${#body})
  body+="$((i + 1)) 0 obj"$'\n'"${tree_objects[i]}"$'\n'"endobj"$'\n'
done
xref=${#body}
body+="xref"$'\n'"0 $((${#tree_objects[@]} + 1))"$'\n'"0000000000 65535 f "$'\n'
for at in "${offsets[@]}"; do body+=$(printf '%010d 00000 n ' "$at")$'\n'; done
body+="trailer"$'\n'"<</Size $((${#tree_objects[@]} + 1)) /Root 1 0 R>>"$'\n'
printf '%sstartxref\n%s\n%%%%EOF\n' "$body" "$xref" >"$out/tree-as-readers-take-it.pdf"
