#!/usr/bin/env bash
# Seed corpus of the ASN.1 fuzz target, made with openssl: certificates with
# several string types and extensions, a CRL, and PFX files in the legacy,
# 3DES and unencrypted forms.
#   usage: fuzz/asn1_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl req -x509 -newkey rsa:1024 -nodes -keyout key.pem -out cert.pem -days 30 \
  -subj "/C=DE/O=Fuzz Seeds/CN=seed" -addext "keyUsage=digitalSignature" 2>/dev/null
openssl req -x509 -newkey rsa:1024 -nodes -keyout key2.pem -out cert2.pem -days 30 -utf8 \
  -subj $'/CN=s\xc3\xa9ed/O=UTF8' 2>/dev/null
openssl x509 -in cert.pem -outform DER -out "$out/cert.der"
openssl x509 -in cert2.pem -outform DER -out "$out/cert2.der"

cat > ca.cnf <<'CNF'
[ca]
default_ca = d
[d]
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
CNF
: > index.txt
echo 01 > crlnumber
openssl ca -config ca.cnf -keyfile key.pem -cert cert.pem -gencrl -out crl.pem 2>/dev/null
openssl crl -in crl.pem -outform DER -out "$out/crl.der"

openssl pkcs12 -export -legacy -in cert.pem -inkey key.pem -passout pass:seed -out "$out/legacy.p12" 2>/dev/null
openssl pkcs12 -export -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -in cert.pem -inkey key.pem \
  -passout pass:seed -out "$out/3des.p12" 2>/dev/null
openssl pkcs12 -export -keypbe NONE -certpbe NONE -macalg sha1 -in cert.pem -inkey key.pem -passout pass:seed \
  -out "$out/plain.p12" 2>/dev/null
