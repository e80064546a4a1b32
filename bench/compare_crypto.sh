#!/usr/bin/env bash
# Our MD5, SHA-256, RC4 and AES-CBC over 16 KB blocks against
# `openssl speed -bytes 16384 -evp ...` on the same machine. The machine is
# shared, so each pair runs back to back, ROUNDS times (default 5), and the
# medians are compared.
#   usage: bench/compare_crypto.sh [ROUNDS]
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"
rounds=${1:-5}
bench_build security_bench >/dev/null
bin=$(bench_bin security_bench)

# name | our benchmark filter | openssl arguments
cases=(
  "md5|BM_MD5$|md5"
  "sha256|BM_SHA256/1$|sha256"
  "rc4|BM_RC4$|rc4 -provider legacy -provider default"
  "aes-128-cbc encrypt|BM_AESCBC/128/1/1$|aes-128-cbc"
  "aes-128-cbc decrypt|BM_AESCBC/128/0/1$|aes-128-cbc -decrypt"
  "aes-256-cbc encrypt|BM_AESCBC/256/1/1$|aes-256-cbc"
  "aes-256-cbc decrypt|BM_AESCBC/256/0/1$|aes-256-cbc -decrypt"
)
ours_mbs() {  # MB/s (10^6 bytes) from one benchmark run
  "$bin" --benchmark_filter="$1" --benchmark_min_time=0.5 --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["bytes_per_second"]/1e6)'
}
openssl_mbs() {  # MB/s from openssl's 16384-byte column (given in 1000s of bytes per second)
  # shellcheck disable=SC2086
  openssl speed -seconds 1 -bytes 16384 -evp $1 2>/dev/null | tail -n 1 | awk '{v=$NF; sub("k","",v); print v/1000}'
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

printf "%-22s %12s %12s %8s\n" case "orvopdf MB/s" "openssl MB/s" ratio
for c in "${cases[@]}"; do
  IFS='|' read -r name filter args <<<"$c"
  o=(); s=()
  for _ in $(seq "$rounds"); do
    o+=("$(ours_mbs "$filter")")
    s+=("$(openssl_mbs "$args")")
  done
  om=$(printf '%s\n' "${o[@]}" | median)
  sm=$(printf '%s\n' "${s[@]}" | median)
  printf "%-22s %12.0f %12.0f %8.2f\n" "$name" "$om" "$sm" "$(echo "$om / $sm" | bc -l)"
done
echo "portable forms (no comparison):"
"$bin" --benchmark_filter='BM_SHA256/0$|BM_AESCBC/.*/0$' --benchmark_min_time=0.3 2>/dev/null | grep BM_
