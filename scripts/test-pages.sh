#!/usr/bin/env bash
# Runs the page tests against a build: node:test for the pure helpers and, through
# playwright-core, Debian's Chromium for the pages served by that build's page server.
#
#   bash scripts/test-pages.sh [BUILD_DIR] [TEST_FILE...]
#
# BUILD_DIR defaults to build/dev; screenshots go to BUILD_DIR/ui-screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
[ $# -gt 0 ] && shift
cmake --build "$build" --target dw-page-server dw-shell-page-server
(cd ui && npm ci --no-audit --no-fund --loglevel=error)
export DW_BUILD_DIR
DW_BUILD_DIR=$(cd "$build" && pwd)
cd ui
# Every test has a time limit of its own (harness/test-limit.js, DW_TEST_LIMIT_MS) and every
# file one for the whole of it, its hooks included: a hang fails with its name.
# A file is one chain of browser steps, each waiting on the one before: alone, a file keeps
# about a third of two cores busy. Two files per core (DW_PAGE_TEST_JOBS sets it).
jobs=${DW_PAGE_TEST_JOBS:-$(( 2 * $(nproc) ))}
limits=(--import ./harness/test-limit.js --test-timeout="${DW_TEST_FILE_LIMIT_MS:-1800000}")
if [ $# -gt 0 ]; then
  exec node --test --test-concurrency="$jobs" "${limits[@]}" "$@"
fi
exec node --test --test-concurrency="$jobs" "${limits[@]}" tests/*.test.js
