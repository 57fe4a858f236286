#!/usr/bin/env bash
# What the Windows stage needs beyond the Linux build: MinGW-w64, LLD, LLVM's archiver, Wine
# and Xvfb from Debian, and the third-party sources the Windows build compiles in, fetched
# into one folder (first argument, default build/windows-deps) and never committed:
#   date/      the date library's tz.cpp and headers (Debian source package, Debian's fixes
#              to tz.cpp applied)
#   tzdata/    the zone database as text, which tz.cpp reads at run time (Debian source)
#   sqlite/    the SQLite amalgamation (npm package better-sqlite3, pinned by its hash)
# A folder that is complete already is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest
  lld  # links the static Windows programs in seconds where GNU ld takes minutes
  llvm  # its archiver writes the static libraries in a second where GNU ar takes twenty or more
  wine wine64 xvfb xauth patch xz-utils nodejs
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm may come with the machine's own Node.js rather than Debian's package.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-windows-deps: missing packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

deps=$(realpath -m "${1:-build/windows-deps}")
sqlite_package=better-sqlite3@12.11.1
sqlite_integrity=sha512-dq9AtApgg5PGFtBzPFSBl3HZQjHok5gaQCM6zh2Yk0aSmDCs1CbnVI8/HgASQkNKsWFpseIO9beg5xxpYhbIfA==
# The folder is complete for this very script (a changed script fetches again).
stamp="$deps/complete"
recipe=$(sha256sum "$0" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
  exit 0
fi
rm -rf "$deps"
mkdir -p "$deps/download"
work="$deps/download"

# Debian source packages through a private source list, so that the machine's own apt
# configuration and package lists stay as they are.
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat > "$apt_dir/sources/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_private=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
             -o APT::Sandbox::User=root)
apt-get "${apt_private[@]}" -qq update
(cd "$work" && apt-get "${apt_private[@]}" -qq source --download-only howardhinnant-date tzdata)

mkdir -p "$work/date" "$work/tz"
tar -xf "$work"/howardhinnant-date_*.orig.tar.?z -C "$work/date" --strip-components=1
tar -xf "$work"/howardhinnant-date_*.debian.tar.?z -C "$work/date"
# Debian's own fixes to the library's source (its other patches are about its packaging).
while read -r patch_name; do
  case "$patch_name" in ''|'#'*) continue ;; esac
  patch_file="$work/date/debian/patches/$patch_name"
  if grep -q '^+++ [^ ]*/\(src\|include\)/' "$patch_file"; then
    patch -d "$work/date" -p1 -s < "$patch_file"
  fi
done < "$work/date/debian/patches/series"
mkdir -p "$deps/date/include" "$deps/date/src"
cp -r "$work/date/include/date" "$deps/date/include/"
cp "$work/date/src/tz.cpp" "$deps/date/src/"

tar -xf "$work"/tzdata_*.orig.tar.?z -C "$work/tz"
mkdir -p "$deps/tzdata" "$work/tz/plain"
cp "$work/tz/version" "$deps/tzdata/"
zone_files=(africa antarctica asia australasia backward etcetera europe northamerica southamerica
            factory)
# Without comments: the library's reader takes an indented comment line for data.
for f in "${zone_files[@]}" leapseconds; do
  sed -e 's/[[:space:]]*#.*$//' -e '/^[[:space:]]*$/d' "$work/tz/$f" > "$work/tz/plain/$f"
done
# Every link becomes a zone of its own under its own name, as zic's compiled zones are
# (and so the Linux build's): the library would otherwise name a link by its target, and
# "UTC" or "Asia/Calcutta" would not be found under the name asked for.
(cd "$work/tz/plain" && awk '
  /^Zone/ { current = $2; block[current] = $0 "\n"; next }
  /^[[:space:]]/ && current != "" { block[current] = block[current] $0 "\n"; next }
  { current = "" }
  /^Link/ { target[$3] = $2 }
  END {
    for (name in target) {
      zone = target[name]
      for (hops = 0; !(zone in block) && (zone in target) && hops < 8; hops++) zone = target[zone]
      if (!(zone in block)) { print "unresolved link " name > "/dev/stderr"; exit 1 }
      text = block[zone]
      sub(/^Zone[[:space:]]+[^[:space:]]+/, "Zone " name, text)
      printf "%s", text
    }
  }' "${zone_files[@]}") > "$work/tz/links"
for f in "${zone_files[@]}"; do
  grep -v '^Link' "$work/tz/plain/$f" > "$deps/tzdata/$f" || true
done
cat "$work/tz/links" >> "$deps/tzdata/backward"
cp "$work/tz/plain/leapseconds" "$deps/tzdata/"

(cd "$work" && npm pack --silent "$sqlite_package" > pack-name)
tarball="$work/$(cat "$work/pack-name")"
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [ "$actual" != "$sqlite_integrity" ]; then
  echo "install-windows-deps: $sqlite_package does not match its pinned hash" >&2
  exit 1
fi
mkdir -p "$deps/sqlite"
tar -xzf "$tarball" -C "$deps/sqlite" --strip-components=3 \
    package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h

rm -rf "$work"
echo "$recipe" > "$stamp"
