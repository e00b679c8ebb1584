#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build and test ZK_REV:
# the mingw-w64 cross compilers, Wine (with i386 for the 32-bit DLL), CMake,
# Ninja, GoogleTest sources, Xvfb and the peers used by tests and benchmarks.
# Quick when everything is already present. Packages named as arguments are
# installed too (the benchmarks' chart needs matplotlib; the tests do not).
# Usage: scripts/setup.sh [PACKAGE...]
set -euo pipefail

packages=(
  cmake ninja-build xxd zip unzip nasm dpkg-dev patch
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64
  xvfb xauth xdotool imagemagick fonts-liberation fonts-wine
  libimage-exiftool-perl icc-profiles-free libgs-common libjpeg-turbo-progs libtiff-tools python3 webp libvips-tools
  libheif1 libheif-examples libjxl-tools
  googletest libbenchmark-dev
  clang libclang-rt-14-dev llvm
  libopencv-dev
  python3-jsonschema reuse
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=sudo
else
  sudo_cmd=
fi

echo "setup: installing ${#missing[@]} missing packages: ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get -o DPkg::Lock::Timeout=300 update -q
$sudo_cmd apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
