#!/usr/bin/env bash
# The Windows stage: cross-builds the Windows form of the program and its tests with
# MinGW-w64 and runs the tests under Wine, in the build folder's own Wine prefix and on a
# private X display (Xvfb), since the monitor's tests make real windows.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-windows-deps.sh
build=${WINDOWS_BUILD_DIR:-build/windows}
export WINEPREFIX=$PWD/$build/wineprefix
# This prefix's Wine server goes with the run.
trap 'wineserver -k 2>/dev/null || true' EXIT
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" --parallel "$(nproc)"
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
