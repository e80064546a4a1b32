#!/usr/bin/env bash
# Installs the built library into a fresh prefix, then builds the example
# program against the installed copy twice, once with pkg-config and once
# through find_package(orvopdf), and runs both over a file qpdf makes.
# The installed library must carry its soname and need no third-party
# library beyond the ones the engine calls.
#   usage: check_install.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$1
source=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

for f in include/orvopdf/orvopdf.h include/orvopdf/types.h; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
lib=$(find "$prefix" -name 'liborvopdf.so.*.*' -type f | head -n 1)
[ -n "$lib" ] || fail "liborvopdf.so.X.Y not installed"
libdir=$(dirname "$lib")
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "liborvopdf.so.0" ] || fail "soname is '$soname', expected liborvopdf.so.0"
[ -L "$libdir/$soname" ] && [ -L "$libdir/liborvopdf.so" ] || fail "soname and development links missing"
# Only the C and C++ runtimes and zlib: the other libraries the engine
# calls (FreeType, fontconfig, libjpeg, libpng, libtiff, libdeflate) are
# opened when first used.
extra=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
  grep -v -E '^(libz\.so|libstdc\+\+\.so|libm\.so|libgcc_s\.so|libc\.so|ld-linux)' || true)
[ -z "$extra" ] || fail "the library needs more than it uses: $extra"

qpdf --empty "$work/empty.pdf" || fail "qpdf could not make a file"
check_run() {
  local exe=$1 out
  out=$("$exe" "$work/empty.pdf") || fail "$exe exited with $?"
  grep -q '^version: 1\.' <<<"$out" && grep -q '^objects: ' <<<"$out" || fail "$exe printed: $out"
}

# pkg-config, with nothing of the build tree on the compiler's paths.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion orvopdf)" = "$(sed -n 's/^project(orvopdf VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" ] ||
  fail "pkg-config reports version $(pkg-config --modversion orvopdf)"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$work/pkgconfig_example" "$source/examples/pdfinfo_example.c" \
  $(pkg-config --cflags --libs orvopdf) -Wl,-rpath,"$(pkg-config --variable=libdir orvopdf)" ||
  fail "pkg-config build"
check_run "$work/pkgconfig_example"

# find_package, in a project of its own.
cmake -S "$source/tests/install" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE_SOURCE="$source/examples/pdfinfo_example.c" >"$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "find_package configure"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "find_package build"; }
check_run "$work/consumer/pdfinfo_example"

echo "installed copy: pkg-config and find_package builds of the example run"
rm -rf "$work"
