#!/usr/bin/env bash
# Seed corpus of the encrypted-file fuzz target: Ghostscript and MuPDF files
# that qpdf encrypts in every algorithm the reader supports, with the user
# password the target tries ("fuzz"), with and without object streams, and
# with uncompressed streams so that mutations reach the cipher text; the
# uncompressed ones again with the Encrypt dictionary in the trailer itself;
# and files without ID (fuzz/encrypted_shapes.py).
#   usage: fuzz/encrypted_load_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=fuzz/pdf_sources.sh
source "$(dirname "$0")/pdf_sources.sh"
shapes="$(dirname "$0")/encrypted_shapes.py"

pdf_sources "$work" 2 '' 'BT /F1 12 Tf 72 720 Td (Hello) Tj ET' 1

i=0
for src in gs mutool; do
  for enc in "40" "128 --use-aes=n" "128 --use-aes=n --force-V4" "128 --use-aes=y" \
             "128 --use-aes=y --cleartext-metadata" "256 --force-R5"; do
    for extra in "" "--object-streams=generate" "--stream-data=uncompress --compress-streams=n"; do
      i=$((i + 1))
      # shellcheck disable=SC2086
      qpdf --allow-weak-crypto $extra "$work/$src.pdf" --encrypt fuzz fuzzowner $enc -- "$out/$src-$i.pdf"
    done
    /usr/bin/python3 "$shapes" direct "$out/$src-$i.pdf" "$out/$src-$i-direct.pdf"
  done
done
for revision in 2 3 4; do
  for form in indirect direct; do
    /usr/bin/python3 "$shapes" noid "$revision" fuzz fuzzowner Title Hello "$out/no-id-$revision-$form.pdf" "$form"
  done
done
/usr/bin/python3 "$shapes" strip-id "$out/gs-18.pdf" "$out/no-id-5.pdf"
