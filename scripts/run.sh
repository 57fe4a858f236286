#!/usr/bin/env bash
# A local run: the test peer on 127.0.0.1:8787 ($DUSKWATCH_PEER_PORT) as the server and
# the desktop program `duskwatch` against it (this build's default server is the peer),
# over the simulated desktop driven by build/run/tools/desktopctl/duskwatch-desktop (the
# socket is $DUSKWATCH_DESKTOP_SOCKET, which the tool finds by itself). Without a display,
# or with --headless, it runs the headless agent instead, on the same data folder. Ctrl-C,
# SIGTERM and SIGHUP stop both; a second run while one runs says so and starts nothing.
# The simulated clock goes on at the next run from where this run left it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/run.sh [--headless] [--no-build] [--help] [program arguments]

Builds the desktop program with the local test peer as its server, starts the peer and runs
the program against it over the simulated desktop; options in any order.

  --headless   run the headless agent (duskwatch-agent) instead of the desktop program;
               the default without a display (DISPLAY unset)
  --no-build   run what the build folder holds, without installing or building
  --help       print this and start nothing

Other arguments go to the program: the agent takes --events (print every event sent to
the pages); `build/run/gtk/duskwatch --help` lists the desktop program's.

Environment:
  DUSKWATCH_PEER_PORT       the peer's port on 127.0.0.1 (8787); a computer linked on another
                            port of this run's peer moves with it
  BUILD_DIR                 the build folder (build/run)
  DUSKWATCH_RUN_DIR         the run's state folder (build/run-state): the data folder, the
                            peer's database and log, the simulated clock (clock.json)
  DUSKWATCH_DESKTOP_SOCKET  the control socket ($XDG_RUNTIME_DIR/dw-desktop.sock, else in the
                            state folder)
  DUSKWATCH_DESKTOP_WALL    the simulated clock's start (RFC 3339, e.g. 2026-12-17T20:55:00Z);
                            without it the clock goes on from where the last run left it
                            (remove clock.json in the state folder to start at the host's time)
  DUSKWATCH_DESKTOP_ZONE    the simulated time zone (e.g. Europe/Berlin); likewise
EOF
}

headless=0
build_first=1
args=()
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    --no-build) build_first=0 ;;
    -h | --help)
      usage
      exit 0
      ;;
    *) args+=("$arg") ;;
  esac
done
if [ "$headless" = 0 ] && [ -z "${DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY is not set); running the headless agent instead" >&2
  headless=1
fi

build=${BUILD_DIR:-build/run}
port=${DUSKWATCH_PEER_PORT:-8787}
server="http://127.0.0.1:$port"
state=${DUSKWATCH_RUN_DIR:-$PWD/build/run-state}
data=$state/data
# The program refuses a data folder, or a file in it, that others could change: the run's
# own are made for the user alone, whatever the shell's umask.
mkdir -p "$data"
chmod go-rwx "$data"

# One program per data folder: a second run would only start a second peer for nothing.
lock="$data/duskwatch.lock"
if [ -e "$lock" ] && ! flock -n "$lock" true; then
  echo "run: Duskwatch is already running on $data (stop it with Ctrl-C in its terminal first)" >&2
  exit 0
fi

# The computer's link and config.json keep the server's address. This run's peer keeps its
# accounts in one database on whatever port, so a link to it on another port moves to this
# one; a link to any other server is not this run's to change.
local_url='http://127\.0\.0\.1:[0-9]+'
for file in "$data/credentials.json" "$data/config.json"; do
  [ -f "$file" ] || continue
  urls=$(grep -oE '"(base_url|server_url)": *"[^"]*"' "$file" | sed -E 's/^[^:]*: *"(.*)"$/\1/' | sort -u || true)
  moved=0
  for url in $urls; do
    [ "$url" = "$server" ] && continue
    if [[ "$url" =~ ^$local_url$ ]]; then
      moved=1
      continue
    fi
    echo "run: $file names the server $url, not this run's peer at $server." >&2
    echo "run: sign out in the popover first (or remove that file and pair again), or use another DUSKWATCH_RUN_DIR" >&2
    exit 1
  done
  [ "$moved" = 1 ] || continue
  # Written whole beside the file and renamed over it, as the program writes it.
  tmp=$(mktemp "$file.run.XXXXXX")
  sed -E "s#(\"(base_url|server_url)\": *\")$local_url\"#\\1$server\"#g" "$file" >"$tmp"
  sync "$tmp"
  mv -f "$tmp" "$file"
  echo "run: $(basename "$file") now names this run's peer at $server"
done

if [ "$build_first" = 1 ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDW_BUILD_TESTS=OFF -DDW_BUILD_BENCH=OFF \
    -DDEFAULT_SERVER_URL="$server" >/dev/null
  targets=(duskwatch-testpeer duskwatch-desktop)
  if [ "$headless" = 1 ]; then targets+=(duskwatch-agent); else targets+=(duskwatch); fi
  cmake --build "$build" --target "${targets[@]}"
fi
if [ "$headless" = 1 ]; then
  program_path=$build/tools/agent/duskwatch-agent
  program_args=(--data-dir "$data" --server "$server" "${args[@]}")
else
  program_path=$build/gtk/duskwatch
  program_args=(--data-dir "$data" "${args[@]}")
fi
for built in "$build/testpeer/duskwatch-testpeer" "$program_path"; do
  if [ ! -x "$built" ]; then
    echo "run: $built is not built (run without --no-build first)" >&2
    exit 1
  fi
done

# A development build is not registered to start at login: the run's data folder starts
# with the first-run default already applied (the settings can still turn it on).
[ -e "$data/settings.json" ] ||
  (umask 077 && printf '{"autostart_default_applied": true}\n' >"$data/settings.json")
export DUSKWATCH_DESKTOP_SOCKET=${DUSKWATCH_DESKTOP_SOCKET:-${XDG_RUNTIME_DIR:-$state}/dw-desktop.sock}

# The simulated desktop keeps its clock in clock.json: the simulated time `utc` when the
# host's was `host`, running `rate` times as fast since (0 once the run is over), and the
# zone. The next run starts where that clock is, so that the nights already recorded stay
# in the past and none is kept twice.
clock_file=$state/clock.json
export DUSKWATCH_DESKTOP_CLOCK_FILE=$clock_file
clock_field() { sed -nE "s/.*\"$1\": *\"?([^\",}]*).*/\\1/p" "$clock_file"; }
# The clock's reading now, RFC 3339; nothing when the file holds no clock.
clock_reading() {
  [ -s "$clock_file" ] || return 0
  local utc host rate now
  utc=$(date -u -d "$(clock_field utc)" +%s%N 2>/dev/null) || return 0
  host=$(date -u -d "$(clock_field host)" +%s%N 2>/dev/null) || return 0
  rate=$(clock_field rate)
  now=$(date -u +%s%N)
  [[ "$rate" =~ ^[0-9.eE+-]+$ ]] || return 0
  # The host's clock may have gone back since; the simulated one never does here.
  local ran
  ran=$(awk -v e="$((now - host))" -v r="$rate" 'BEGIN { if (e < 0) e = 0; printf "%.0f", e * r }')
  local t=$((utc + ran))
  printf '%s.%09dZ\n' "$(date -u -d "@$((t / 1000000000))" +%Y-%m-%dT%H:%M:%S)" "$((t % 1000000000))"
}
clock_zone() {
  local zone
  [ -s "$clock_file" ] && zone=$(clock_field zone) && [[ "$zone" =~ ^[A-Za-z0-9/_+-]+$ ]] && echo "$zone"
  return 0
}
# Stops the clock where it is: its reading now, standing still.
stop_clock() {
  local reading zone
  reading=$(clock_reading)
  [ -n "$reading" ] || return 0
  zone=$(clock_zone)
  printf '{"utc":"%s","host":"%s","rate":0,"zone":"%s"}\n' "$reading" "$(date -u +%Y-%m-%dT%H:%M:%S.%NZ)" "$zone" \
    >"$clock_file.run"
  mv -f "$clock_file.run" "$clock_file"
}
if [ -z "${DUSKWATCH_DESKTOP_WALL:-}" ]; then
  reading=$(clock_reading)
  if [ -n "$reading" ]; then
    export DUSKWATCH_DESKTOP_WALL=$reading
    echo "simulated clock: goes on from $reading (clock.json in $state)"
  fi
fi
if [ -z "${DUSKWATCH_DESKTOP_ZONE:-}" ]; then
  zone=$(clock_zone)
  [ -z "$zone" ] || export DUSKWATCH_DESKTOP_ZONE=$zone
fi

# The peer and the program run in the background, so that a signal to this script (kill of
# a run in the background, a closed terminal) reaches them: each is told to stop and the
# script waits for both. Without job control they would ignore SIGINT, and a closed
# terminal's SIGHUP is this script's to pass on as SIGTERM.
peer=
program=
signalled=
stop_children() {
  [ -z "$program" ] || kill -TERM "$program" 2>/dev/null || true
  [ -z "$peer" ] || kill -TERM "$peer" 2>/dev/null || true
}
on_signal() {
  [ -n "$signalled" ] || signalled=$1
  stop_children
}
# Ends as the signal ends a program, so that the caller sees it.
end_by_signal() {
  trap - EXIT "$signalled"
  kill -s "$signalled" $$
}
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP
trap stop_children EXIT
# Waits for a child to end, across the signals that interrupt `wait`; its exit status.
wait_child() {
  local rc=0
  while :; do
    rc=0
    wait "$1" || rc=$?
    if [ "$rc" -gt 128 ] && kill -0 "$1" 2>/dev/null; then continue; fi
    return "$rc"
  done
}

# A signal during the build (which holds it back until the build is done) starts nothing.
[ -z "$signalled" ] || end_by_signal

peer_log="$state/peer.log"
(
  trap '' HUP
  exec "$build/testpeer/duskwatch-testpeer" --port "$port" --db "$state/peer.db"
) >"$peer_log" 2>&1 &
peer=$!
# The program talks to the peer right away, so wait until this peer listens (another
# program on the port makes it fail and say so).
for _ in $(seq 100); do
  [ -z "$signalled" ] || break
  grep -q "listening on" "$peer_log" 2>/dev/null && break
  if ! kill -0 "$peer" 2>/dev/null; then
    cat "$peer_log" >&2
    echo "run: the test peer did not start; set DUSKWATCH_PEER_PORT to a free port" >&2
    peer=
    exit 1
  fi
  sleep 0.1
done
[ -n "$signalled" ] || cat "$peer_log"

status=0
if [ -z "$signalled" ]; then
  echo "desktop control socket: $DUSKWATCH_DESKTOP_SOCKET"
  (
    trap '' HUP
    exec "$program_path" "${program_args[@]}"
  ) &
  program=$!
  # A signal that came before $program was known is passed on now.
  [ -z "$signalled" ] || stop_children
  wait_child "$program" || status=$?
  program=
  # Only while no program holds the data folder: a second run's program that found this
  # one running and left must not stop this run's clock.
  exec {clock_lock}>>"$lock"
  if flock -n "$clock_lock"; then stop_clock; fi
  exec {clock_lock}>&-
fi
[ -z "$peer" ] || kill -TERM "$peer" 2>/dev/null || true
[ -z "$peer" ] || wait_child "$peer" || true
peer=
trap - EXIT
[ -z "$signalled" ] || end_by_signal
exit "$status"
