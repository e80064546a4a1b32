#!/usr/bin/env bash
# Seed corpus of the image fuzz target: the image loader test fixtures
# (PNG, JPEG, TIFF and BMP of every kind the loaders read, and damaged
# ones), made by the tests' own generator; its expectation files are left
# out.
#   usage: fuzz/image_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$scratch" && /usr/bin/python3 "$root/tests/resources/image_fixtures.py")
find "$scratch" -type f ! -name '*.x' ! -name manifest.txt -exec cp {} "$out/" \;
