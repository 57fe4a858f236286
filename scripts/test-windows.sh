#!/usr/bin/env bash
# The Windows stage: cross-builds the Windows form of the program and its tests with
# MinGW-w64 and runs the tests under Wine, in the build folder's own Wine prefix and on a
# private X display (Xvfb), since the monitor's tests make real windows. The runs of the
# Windows agent and HTTP transport against the test peer are a Linux program of the Linux
# build (BUILD_DIR, default build/test), built here when needed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-windows-deps.sh
linux_build=${BUILD_DIR:-build/test}
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDW_SANITIZE=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0
fi
cmake --build "$linux_build" --parallel "$(( $(nproc) + 1 ))" --target wine_tests

build=${WINDOWS_BUILD_DIR:-build/windows}
export WINEPREFIX=$PWD/$build/wineprefix
# This prefix's Wine server goes with the run.
trap 'wineserver -k 2>/dev/null || true' EXIT
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 \
  -DDW_WINE_TESTS="$PWD/$linux_build/tests/wine/wine_tests"
cmake --build "$build" --parallel "$(( $(nproc) + 1 ))"
# Under load Wine now and then fails to start a program at all (a silent exit within a few
# milliseconds, before the program prints a line): a failed test runs once more, and one
# that fails twice is reported.
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir "$build" --output-on-failure --parallel "$(( $(nproc) + 2 ))" --timeout 900 --repeat until-pass:2
