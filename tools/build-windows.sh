#!/usr/bin/env bash
# Builds the Windows set (64-bit DLLs of every plug-in, and the tests) in
# build-windows/ with Debian's mingw-w64, after installing it and Wine.
#   tools/build-windows.sh          build; the DLLs land in build-windows/plugins/
#   tools/build-windows.sh --test   build, then run every test under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake file g++-mingw-w64-x86-64-posix googletest wine64 python3-pil xvfb xauth)
tools/install-deps.sh "${packages[@]}"

build=build-windows
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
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
  # One wineserver for the whole run: tests start while a server left by the
  # previous test may be shutting down, and a client reaching it then fails.
  # Everything runs on one virtual display, where Wine draws the editor
  # test's windows.
  export WINEPREFIX="$PWD/$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  export WINE=$(command -v wine64 || echo /usr/lib/wine/wine64) BUILD=$build
  xvfb-run -a bash -c '
    set -euo pipefail
    "$WINE" wineboot -i >/dev/null 2>&1 || true
    wineserver -p 2>/dev/null || true  # one already running will do
    trap "wineserver -k >/dev/null 2>&1 || true" EXIT
    ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"'
fi
