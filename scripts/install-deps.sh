#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build
  libboost-dev libcereal-dev libfast-float-dev
  python3.11 python3-dev python3-numpy python3-pytest
  libgtest-dev libbenchmark-dev
  libgsl-dev
  util-linux coreutils binutils
  # References to compare with: the scattering factors' tables, the formula readers, the
  # statistics the regressor's training sets are tested with, the library the benchmarks
  # measure beside ours, and the linear regression the Python-backed regressor is checked with.
  python3-periodictable python3-xraylib libxrl-dev python3-scipy python3-sklearn
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo)
else
  echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
  echo "install-deps: run this script as root or with sudo rights, or install them yourself." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
