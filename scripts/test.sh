#!/usr/bin/env bash
# Installs what is missing, configures, builds everything (benchmarks included) and runs every
# test: the C++ suites with CTest, then the page tests (scripts/test-pages.sh), then the
# Windows stage (scripts/test-windows.sh), which builds the Windows form and runs its tests
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDW_SANITIZE=ON
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
bash scripts/test-pages.sh "$build"

bash scripts/test-windows.sh
