#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quorvex OMR need.
# Does nothing when every package is present already.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools
  libleptonica-dev libtiff-dev libpoppler-cpp-dev libsane-dev libzip-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run
  fonts-open-sans libsane1 sane-utils qt6-qpa-plugins
  # test: independent readers and writers, a display, scanner test backends
  python3 python3-openpyxl xvfb xauth x11-utils imagemagick tesseract-ocr tesseract-ocr-eng
  img2pdf ghostscript libtiff-tools poppler-utils xdotool time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
