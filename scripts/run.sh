#!/usr/bin/env bash
# A local run: the test peer on 127.0.0.1:8787 ($DUSKWATCH_PEER_PORT) as the server and
# the desktop program `duskwatch` against it (this build's default server is the peer),
# over the simulated desktop driven by build/run/tools/desktopctl/duskwatch-desktop (the
# socket is $DUSKWATCH_DESKTOP_SOCKET, which the tool finds by itself). Without a display,
# or with --headless, it runs the headless agent instead, on the same data folder. Ctrl-C
# stops both; a second run while one runs says so and starts nothing.
#
#   scripts/run.sh [--headless] [program arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

headless=0
if [ "${1:-}" = "--headless" ]; then
  headless=1
  shift
fi
if [ "$headless" = 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY is not set); running the headless agent instead" >&2
  headless=1
fi

bash scripts/install-deps.sh
build=${BUILD_DIR:-build/run}
port=${DUSKWATCH_PEER_PORT:-8787}
server="http://127.0.0.1:$port"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDW_BUILD_TESTS=OFF -DDW_BUILD_BENCH=OFF \
  -DDEFAULT_SERVER_URL="$server" >/dev/null
targets=(duskwatch-testpeer duskwatch-desktop)
if [ "$headless" = 1 ]; then targets+=(duskwatch-agent); else targets+=(duskwatch); fi
cmake --build "$build" --target "${targets[@]}"

state=${DUSKWATCH_RUN_DIR:-$PWD/build/run-state}
# The program refuses a data folder, or a file in it, that others could change: the run's
# own are made for the user alone, whatever the shell's umask.
mkdir -p "$state/data"
chmod go-rwx "$state/data"
# A development build is not registered to start at login: the run's data folder starts
# with the first-run default already applied (the settings can still turn it on).
[ -e "$state/data/settings.json" ] ||
  (umask 077 && printf '{"autostart_default_applied": true}\n' >"$state/data/settings.json")
export DUSKWATCH_DESKTOP_SOCKET=${DUSKWATCH_DESKTOP_SOCKET:-${XDG_RUNTIME_DIR:-$state}/dw-desktop.sock}

# One program per data folder: a second run would only start a second peer for nothing.
lock="$state/data/duskwatch.lock"
if [ -e "$lock" ] && ! flock -n "$lock" true; then
  echo "run: Duskwatch is already running on $state/data (stop it with Ctrl-C in its terminal first)" >&2
  exit 0
fi

peer_log="$state/peer.log"
"$build/testpeer/duskwatch-testpeer" --port "$port" --db "$state/peer.db" >"$peer_log" 2>&1 &
peer=$!
trap 'kill "$peer" 2>/dev/null || true' EXIT
# The program talks to the peer right away, so wait until this peer listens (another
# program on the port makes it fail and say so).
for _ in $(seq 100); do
  grep -q "listening on" "$peer_log" 2>/dev/null && break
  if ! kill -0 "$peer" 2>/dev/null; then
    cat "$peer_log" >&2
    echo "run: the test peer did not start; set DUSKWATCH_PEER_PORT to a free port" >&2
    exit 1
  fi
  sleep 0.1
done
cat "$peer_log"

echo "desktop control socket: $DUSKWATCH_DESKTOP_SOCKET"
if [ "$headless" = 1 ]; then
  "$build/tools/agent/duskwatch-agent" --data-dir "$state/data" --server "$server" "$@"
else
  "$build/gtk/duskwatch" --data-dir "$state/data" "$@"
fi
