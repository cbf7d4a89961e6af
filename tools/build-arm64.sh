#!/usr/bin/env bash
# Builds the 64-bit ARM set (every plug-in in both formats, plughost and the
# tests) in build-arm64/ with Debian's aarch64 cross compiler and the arm64
# packages of our libraries (multiarch), after installing them and qemu-user.
#   tools/build-arm64.sh          build; the plug-ins land in build-arm64/plugins/
#   tools/build-arm64.sh --test   build, then test under qemu (tools/test-arm64.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
fi
# Header-only and data packages serve both architectures from the build
# machine's side; libraries the ARM binaries link come as their :arm64 twins.
packages=(cmake file pkg-config python3 g++-aarch64-linux-gnu qemu-user xvfb xauth
  libcli11-dev nlohmann-json3-dev lv2-dev lilv-utils sordi fonts-liberation2 fonts-dejavu-core
  libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libsndfile1-dev:arm64
  libx11-dev:arm64 libxtst-dev:arm64 libfreetype-dev:arm64 libfontconfig-dev:arm64 libpng-dev:arm64
  liblilv-dev:arm64)
tools/install-deps.sh "${packages[@]}"

build=build-arm64
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DSUITE_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

# Every shipped library is a 64-bit ARM one.
for library in "$build"/plugins/*.so "$build"/lv2/*.lv2/*.so; do
  file -L "$library" | grep -q 'ELF 64-bit LSB shared object, ARM aarch64' ||
    { echo "$library: not a 64-bit ARM library" >&2; exit 1; }
done
echo "64-bit ARM plug-ins in $build/plugins/ (VST 2) and $build/lv2/ (LV2)"

if [ "${1:-}" = "--test" ]; then
  xvfb-run -a tools/test-arm64.sh
fi
