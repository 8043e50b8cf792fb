#!/usr/bin/env bash
# Installs what building, running and testing Velmo needs. Idempotent: a second run with everything
# present does no network work.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.deps"

debian_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  qt6-base-dev qt6-svg-dev libqscintilla2-qt6-dev libgl-dev
  libtree-sitter-dev libpq-dev libmariadb-dev libsqlite3-dev libmongoc-dev libbson-dev
  libcurl4-openssl-dev libssl-dev libssh-dev libasio-dev nlohmann-json3-dev libicu-dev zlib1g-dev
  libsecret-1-dev libfmt-dev libgtest-dev libgmock-dev googletest libbenchmark-dev

  postgresql mariadb-server mariadb-client redis-server redis-sentinel redis-tools
  openssh-server openssh-client openssl dbus gnome-keyring putty-tools
  freetds-bin python3-tds python3-openssl python3 clickhouse-server clickhouse-client python3-mockupdb
)

# Valkey 8 comes from the backports suite, which the machine's apt sources may lack: it is added
# on the same mirror as the existing suites and used for the Valkey packages only.
backports_packages=(valkey-server valkey-tools valkey-sentinel)
backports_list=/etc/apt/sources.list.d/velmo-bookworm-backports.sources

# Node's npm fetches the npm packages; a machine that already has it (not from Debian) keeps its own.
command -v npm >/dev/null 2>&1 || debian_packages+=(nodejs npm)

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
missing_backports=()
for p in "${backports_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing_backports+=("$p")
done
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing_backports[@]} -gt 0 ] && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  mirror=$(sed -n 's/^URIs:[[:space:]]*\(.*\/debian\)[[:space:]]*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  [ -n "$mirror" ] || mirror=$(sed -n 's/^deb[[:space:]]\+\([^[:space:]]*\/debian\)[[:space:]].*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)
  [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
  echo "install-deps: adding bookworm-backports from $mirror"
  printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" | "${sudo_cmd[@]}" tee "$backports_list" >/dev/null
fi
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_backports[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]} ${missing_backports[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another apt run (a machine updating itself) holds the package lock: wait for it a while.
  apt_wait=(-o DPkg::Lock::Timeout=600)
  apt_failed() {
    echo "install-deps: apt-get $1 failed; if another package manager is still running, wait" \
      "for it to finish and run this again" >&2
    exit 1
  }
  "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" update -qq || apt_failed update
  if [ ${#missing[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" ||
      apt_failed install
  fi
  if [ ${#missing_backports[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends \
      -t bookworm-backports "${missing_backports[@]}" || apt_failed install
  fi
fi

# npm packages are fetched as tarballs and unpacked; none of their install scripts run.
npm_package() { # name@version folder
  local spec=$1 dest="$cache/$2"
  [ -f "$dest/.done" ] && return 0
  rm -rf "$dest" && mkdir -p "$dest"
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent "$spec" >/dev/null)
  tar -xzf "$tmp"/*.tgz -C "$dest" --strip-components=1
  rm -rf "$tmp"
  touch "$dest/.done"
}

mkdir -p "$cache"
npm_package "@duckdb/node-bindings-linux-x64@1.5.6-r.1" duckdb-lib
npm_package "duckdb@1.4.4" duckdb-src
npm_package "@derekstride/tree-sitter-sql@0.3.11" tree-sitter-sql
npm_package "tree-sitter-json@0.24.8" tree-sitter-json
# A real TDS client that checks our TDS test server (the newest that runs on Node 20).
npm_package "tedious@19.2.2" tedious
# Its own dependencies, fetched the same way: no install scripts run.
if [ ! -f "$cache/tedious/node_modules/.done" ]; then
  (cd "$cache/tedious" && npm install --silent --ignore-scripts --omit=dev --no-audit --no-fund --no-save >/dev/null)
  touch "$cache/tedious/node_modules/.done"
fi

# The official MCP SDK for the MCP end-to-end test, with its dependencies; no install scripts run.
mcp_sdk="$cache/mcp-sdk"
if [ ! -f "$mcp_sdk/.done" ]; then
  rm -rf "$mcp_sdk" && mkdir -p "$mcp_sdk"
  (cd "$mcp_sdk" && npm install --silent --ignore-scripts --no-audit --no-fund --prefix . \
    "@modelcontextprotocol/sdk@1.32.3" >/dev/null)
  touch "$mcp_sdk/.done"
fi
# The current ClickHouse engine in-process, for the statement texts the ClickHouse driver writes.
npm_package "@chdb/lib-linux-x64-gnu@26.7.3-stable.1" chdb-lib

mkdir -p "$cache/duckdb/include" "$cache/duckdb/lib"
cp -f "$cache/duckdb-src/src/duckdb/src/include/duckdb.h" "$cache/duckdb/include/duckdb.h"
cp -f "$(find "$cache/duckdb-lib" -name 'libduckdb.so' | head -1)" "$cache/duckdb/lib/libduckdb.so"
# A MongoDB wire-protocol server (no mongod can be had here), with only what its server needs: a
# full install of the package fails on a missing transitive version. No install scripts run.
npm_package "@push.rocks/smartmongo@2.2.0" smartmongo
if [ ! -f "$cache/smartmongo/node_modules/.done" ]; then
  peer_tmp=$(mktemp -d)
  echo '{"name":"velmo-mongo-peer","private":true}' >"$peer_tmp/package.json"
  (cd "$peer_tmp" && npm install --silent --ignore-scripts --no-audit --no-fund \
    @push.rocks/smartfs@1 @push.rocks/smartpath@5 @push.rocks/smartpromise@4 \
    @push.rocks/smartrx@3 bson@6 mingo@7 >/dev/null)
  rm -rf "$cache/smartmongo/node_modules"
  mv "$peer_tmp/node_modules" "$cache/smartmongo/node_modules"
  rm -rf "$peer_tmp"
  touch "$cache/smartmongo/node_modules/.done"
fi
