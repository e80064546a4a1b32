#!/usr/bin/env bash
# Seed corpus of the metafile fuzz target: the metafiles the release tests
# generate (every kind of record the player handles), left in the build
# tree by the metafile fuzz corpus test. Without a release build there are
# no seeds.
#   usage: fuzz/metafile_fuzz_corpus.sh DIR
set -euo pipefail
out=${1:?usage: $0 DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
seeds="$root/build/release/scratch/emf_corpus"
if [ -d "$seeds" ]; then
  find "$seeds" -type f -name '*.emf' -exec cp {} "$out/" \;
fi
