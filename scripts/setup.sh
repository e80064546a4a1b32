#!/usr/bin/env bash
# Installs every build and test dependency of orvopdf with apt-get.
# Idempotent: when everything is already installed it returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config clang clang-format clang-tidy libclang-rt-14-dev llvm
  zlib1g-dev libdeflate-dev libdeflate0 libjpeg-dev libpng-dev libtiff-dev libfreetype-dev libfontconfig-dev fontconfig
  libgtest-dev libgmock-dev libbenchmark-dev libqpdf-dev libmupdf-dev
  qpdf poppler-utils mupdf-tools ghostscript openssl fonttools jbig2dec libtiff-tools
  python3 python3-pikepdf python3-pil python3-numpy hyperfine libhpdf-dev
  texlive-latex-base imagemagick
  fonts-dejavu-core fonts-liberation fonts-urw-base35 fonts-droid-fallback
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
