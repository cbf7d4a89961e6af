#!/usr/bin/env bash
# Builds the Windows set (64-bit DLLs of every plug-in, and the tests) in
# build-windows/ with Debian's mingw-w64, after installing it and Wine.
#   tools/build-windows.sh          build; the DLLs land in build-windows/plugins/
#   tools/build-windows.sh --test   build, then test under Wine (tools/test-windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake file g++-mingw-w64-x86-64-posix googletest libcli11-dev nlohmann-json3-dev wine64 python3
  xvfb xauth)
tools/install-deps.sh "${packages[@]}"

build=build-windows
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DSUITE_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"

# Every shipped DLL is a 64-bit Windows library whose only export is "main".
for dll in "$build"/plugins/*.dll; do
  file "$dll" | grep -q 'PE32+ executable (DLL)' || { echo "$dll: not a 64-bit Windows DLL" >&2; exit 1; }
  exports=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | tr '\n' ' ')
  [ "$exports" = "main " ] || { echo "$dll: exports \"$exports\" instead of main alone" >&2; exit 1; }
done
echo "Windows plug-ins in $build/plugins/"

if [ "${1:-}" = "--test" ]; then
  xvfb-run -a tools/test-windows.sh
fi
