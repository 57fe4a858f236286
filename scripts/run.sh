#!/usr/bin/env bash
# A local run without any window: the test peer on 127.0.0.1:8787 and the headless agent
# against it, over the simulated desktop. The first run pairs: open the printed link and
# press Approve. Drive the desktop from another terminal with build/run/tools/desktopctl/
# duskwatch-desktop (the socket is $DUSKWATCH_DESKTOP_SOCKET). Ctrl-C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${BUILD_DIR:-build/run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDW_BUILD_TESTS=OFF -DDW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target duskwatch-agent duskwatch-testpeer duskwatch-desktop

state=${DUSKWATCH_RUN_DIR:-$PWD/build/run-state}
mkdir -p "$state"
port=${DUSKWATCH_PEER_PORT:-8787}
export DUSKWATCH_DESKTOP_SOCKET=${DUSKWATCH_DESKTOP_SOCKET:-${XDG_RUNTIME_DIR:-$state}/dw-desktop.sock}

"$build/testpeer/duskwatch-testpeer" --port "$port" --db "$state/peer.db" &
peer=$!
trap 'kill "$peer" 2>/dev/null || true' EXIT
# The agent pairs with the peer right away, so wait until it listens.
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

echo "desktop control socket: $DUSKWATCH_DESKTOP_SOCKET"
"$build/tools/agent/duskwatch-agent" --data-dir "$state/data" --server "http://127.0.0.1:$port" "$@"
