#!/usr/bin/env bash
# Installs dependencies, builds, and runs every test: the format check, a
# release build (with the benchmarks built, not run) and its tests, among
# them the install check; the fuzz targets over their past findings and
# seeds plus a short bounded run; clang-tidy; then a Debug build
# under AddressSanitizer and UndefinedBehaviorSanitizer, whose test summary
# ends the output.
#   ORVO_JOBS           parallel build and test jobs (default: nproc)
#   ORVO_CHECK_FORMAT   1: fail on any clang-format deviation (scripts/check_format.sh); 0: skip
#   ORVO_CHECK_TIDY     1: fail on any clang-tidy finding in the files of src/ changed
#                       since main; all: in every file of src/; 0: skip (scripts/run_tidy.sh)
#   ORVO_FUZZ_SECONDS   the fuzzing budget over all targets (default 60)
set -euo pipefail
ORVO_CHECK_FORMAT=${ORVO_CHECK_FORMAT:-1}
ORVO_CHECK_TIDY=${ORVO_CHECK_TIDY:-1}
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${ORVO_JOBS:-$(nproc)}
export ORVO_JOBS=$jobs

if [ "$ORVO_CHECK_FORMAT" = 1 ]; then
  bash scripts/check_format.sh
fi

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=ON -DORVO_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release -j"$jobs" --output-on-failure

bash scripts/run_fuzz.sh "${ORVO_FUZZ_SECONDS:-60}"

case "$ORVO_CHECK_TIDY" in
  1) bash scripts/run_tidy.sh build/release ;;
  all) bash scripts/run_tidy.sh build/release --all ;;
esac

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DORVO_SANITIZE=ON -DORVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j"$jobs" --output-on-failure
