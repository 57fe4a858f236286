#!/usr/bin/env bash
# Installs the Debian packages the build and tests need; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  mold  # links the large sanitized test programs in a fraction of GNU ld's time
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libfmt-dev
  libhowardhinnant-date-dev tzdata libsodium-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  xvfb openbox trayer dbus-daemon libxtst-dev libsoup-3.0-dev
  ca-certificates hostname
  chromium
  minisign  # the update tests sign their packages with it
  sqlite3  # the journeys read events.db with it beside the program, as a user does
  clang libclang-rt-14-dev  # the fuzz targets: libFuzzer and the sanitizers' runtime
)
# The page tests run on Node.js 20 or later with npm; Debian's own packages only where none is installed.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
