#!/usr/bin/env bash
# Installs what is missing, configures, builds everything (benchmarks included) and runs every
# test: the C++ suites with CTest, the fuzz targets for a short time (scripts/fuzz.sh), then
# the page tests (scripts/test-pages.sh), then the Windows stage (scripts/test-windows.sh),
# which builds the Windows form and runs its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${BUILD_DIR:-build/test}
# Each target's sources compile as one batch: the least work for a build from scratch, since
# a header and its inline code compile once per target (a development build keeps CMake's
# batches of eight, which recompile less when one file changes).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDW_SANITIZE=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0
# A job more than cores, so that no core idles while a job links or writes; two more tests,
# since many of them wait on processes, sockets and timers.
cmake --build "$build" --parallel "$(( $(nproc) + 1 ))"
ctest --test-dir "$build" --output-on-failure --parallel "$(( $(nproc) + 2 ))" --timeout 300
# Every fuzz target for a short fixed time over its seeds, in a clang build of its own.
bash scripts/fuzz.sh
bash scripts/test-pages.sh "$build"

bash scripts/test-windows.sh
