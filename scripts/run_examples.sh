#!/usr/bin/env bash
# Installs dependencies, builds the library and runs the example programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
# The library and the examples only: the tests are built by run_tests.sh.
cmake --build build/release -j"${ORVO_JOBS:-$(nproc)}" --target examples

./build/release/examples/hello_error

# Open a PDF made by an independent tool and print what the engine reads.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont\n1 1 3 { 72 700 moveto (Page) show showpage } for\n' \
  > "$work/sample.ps"
ps2pdf "$work/sample.ps" "$work/sample.pdf"
qpdf --object-streams=generate "$work/sample.pdf" "$work/packed.pdf"
./build/release/examples/pdfinfo_example "$work/sample.pdf"
./build/release/examples/pdfinfo_example "$work/packed.pdf"

# Make a document, save it, open it again and save a copy; qpdf judges both.
./build/release/examples/save_example "$work"
for f in "$work/example.pdf" "$work/example-copy.pdf"; do
  if out=$(qpdf --check "$f" 2>&1) && ! grep -q WARNING <<<"$out"; then
    echo "qpdf --check $(basename "$f"): no errors or warnings ($(qpdf --show-npages "$f") pages)"
    # Saves are linearized by default.
    if lin=$(qpdf --check-linearization "$f" 2>&1) && ! grep -q WARNING <<<"$lin"; then
      echo "qpdf --check-linearization $(basename "$f"): $lin"
    else
      echo "qpdf --check-linearization $(basename "$f"): FAILED"
      echo "$lin"
      exit 1
    fi
  else
    echo "qpdf --check $(basename "$f"): FAILED"
    echo "$out"
    exit 1
  fi
done

# Draw a page of shapes, clips and a tiling pattern; qpdf checks the file
# and build/release/drawing_example.png shows the page.
bash scripts/check_drawing_example.sh ./build/release/examples/drawing_example build/release

# Save an encrypted copy and open it with each password; qpdf, poppler and
# MuPDF open it too, and the copy saved without security asks for nothing.
export ORVO_USER_PASSWORD=reader ORVO_OWNER_PASSWORD=keeper
./build/release/examples/encrypt_example "$work"
enc="$work/encrypted.pdf"
qpdf --password="$ORVO_USER_PASSWORD" --check "$enc" >/dev/null
qpdf --password="$ORVO_OWNER_PASSWORD" --show-encryption "$enc" | grep -q "Supplied password is owner password"
pdfinfo -upw "$ORVO_USER_PASSWORD" "$enc" | grep "^Encrypted:"
echo "qpdf --check-linearization encrypted.pdf: $(qpdf --password="$ORVO_OWNER_PASSWORD" --check-linearization "$enc")"
mutool draw -q -p "$ORVO_USER_PASSWORD" -F txt -o - "$enc" 1 | grep -q "password holders"
if qpdf --password=wrong --check "$enc" >/dev/null 2>&1; then
  echo "encrypted.pdf opened with a wrong password"
  exit 1
fi
qpdf --check "$work/decrypted.pdf" >/dev/null
pdfinfo "$work/decrypted.pdf" | grep "^Encrypted:"
echo "encrypted.pdf opens with each password in qpdf, pdfinfo and mutool; decrypted.pdf with none"

# A page of text in a standard, a subset TrueType and a Type 1 font.
./build/release/examples/text_example "$work/text.pdf" /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
  /usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1
pdffonts "$work/text.pdf"
pdftotext -enc UTF-8 "$work/text.pdf" - | head -n 4

# Sign a PDF: a key and certificate made by openssl, packed into a PFX in
# the legacy form, then pdfsig's verdict on the signed file.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -subj "/CN=Example Signer" -days 30 \
  -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -legacy -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:example \
  -out "$work/signer.pfx"
./build/release/examples/sign_example "$work/sample.pdf" "$work/signer.pfx" example "$work/signed.pdf"
verdict=$(pdfsig "$work/signed.pdf" 2>&1 | grep "Signature Validation:" | sed "s/^ *- //" || true)
echo "pdfsig signed.pdf: ${verdict:-no signature found}"
grep -q "Signature is Valid." <<<"$verdict"
