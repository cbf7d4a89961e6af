#!/usr/bin/env bash
# Installs the Debian packages the build, the tools and the tests need, or,
# given package names, just those (the scripts with needs of their own).
set -euo pipefail

packages=(
  build-essential cmake binutils python3 clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libcli11-dev nlohmann-json3-dev
  libx11-dev xvfb xauth libxtst-dev libxcomposite-dev pkg-config
  libfreetype-dev libfontconfig-dev libpng-dev fonts-liberation2 fonts-dejavu-core
  lv2-dev liblilv-dev lilv-utils sordi lv2file
)

[ $# -gt 0 ] && packages=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
