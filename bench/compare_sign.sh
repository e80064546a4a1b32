#!/usr/bin/env bash
# A signed save of a 2,000-page document against the plain save of the same
# document, paired run by run with farm-bench; the goal is a ratio of at
# most 1.2. Usage: bench/compare_sign.sh BUILD_DIR [PAGES] [ROUNDS]
set -euo pipefail
build=${1:?build directory}
pages=${2:-2000}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -subj "/CN=Bench" -days 30 \
  -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -legacy -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:b -out "$work/b.pfx"
bin="$build/bench/sign_bench"
"$bin" signed "$pages" 1 "$work/check.pdf" "$work/b.pfx" b
pdfsig "$work/check.pdf" | grep "Signature Validation:"
farm-bench -n 11 --timeout 600 --vs "$bin plain $pages $rounds $work/plain.pdf" -- \
  "$bin" signed "$pages" "$rounds" "$work/signed.pdf" "$work/b.pfx" b
# The same signed saves against saves that load and attach the credential
# each round but save plain: what the signing save adds beyond the
# credential.
farm-bench -n 11 --timeout 600 --vs "$bin attached $pages $rounds $work/attached.pdf $work/b.pfx b" -- \
  "$bin" signed "$pages" "$rounds" "$work/signed.pdf" "$work/b.pfx" b
