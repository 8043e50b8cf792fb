#!/usr/bin/env bash
# Installs what building, running and testing Velmo needs. Idempotent: a second run with everything
# present does no network work. Only the package manager runs as root (through sudo for a user).
set -Eeuo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.deps"
# shellcheck source=scripts/apt_sources.sh
. "$root/scripts/apt_sources.sh"

# Every failing command ends the script with one line naming the step it was in and what to do.
step="start" remedy="run it again"
at_step() { step=$1 remedy=$2; }
on_error() {
  # Subshells and command substitutions leave the report to the script itself.
  [ "$BASHPID" = "$$" ] || return 0
  echo "install-deps: $step failed (exit $1); $remedy" >&2
}
trap 'on_error $?' ERR

debian_packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  qt6-base-dev qt6-svg-dev libqscintilla2-qt6-dev libgl-dev libfontconfig-dev libxcb1-dev
  libtree-sitter-dev libpq-dev libmariadb-dev libsqlite3-dev libmongoc-dev libbson-dev
  libcurl4-openssl-dev libssl-dev libssh-dev libargon2-dev libasio-dev nlohmann-json3-dev libicu-dev
  zlib1g-dev libsecret-1-dev libfmt-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  # The fuzz targets (scripts/fuzz.sh): clang 19 reads libstdc++ 12's C++23 headers, and its
  # runtime package carries libFuzzer and the sanitizers.
  clang-19 libclang-rt-19-dev
  # localedef's sources, from which a test makes a locale of decimal commas.
  locales

  postgresql mariadb-server mariadb-client sqlite3 redis-server redis-sentinel redis-tools
  openssh-server openssh-client openssl libnss-wrapper dbus gnome-keyring putty-tools
  # The colour scheme's tests compile dconf databases and read them through GIO's dconf module too.
  dconf-cli dconf-gsettings-backend
  # An X server and a window manager of the tests' own, for bringing windows forward across
  # virtual desktops.
  xvfb openbox
  # A family with a face between normal and bold, for the test of the medium caption weight.
  fonts-urw-base35
  freetds-bin python3-tds python3-openssl python3 clickhouse-server clickhouse-client python3-mockupdb
)

# Valkey 8 comes from the backports suite, which the machine's apt sources may lack: it is added
# on the same mirror as the existing suites and used for the Valkey packages only.
backports_packages=(valkey-server valkey-tools valkey-sentinel)

# Node's npm fetches the npm packages; a machine that already has it (not from Debian) keeps its own.
command -v npm >/dev/null 2>&1 || debian_packages+=(nodejs npm)

at_step "checking the installed packages" "check that dpkg-query works (Debian 12 is needed)"
missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
missing_backports=()
for p in "${backports_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing_backports+=("$p")
done
sudo_cmd=()
if [ "$(id -u)" -ne 0 ] && { [ ${#missing[@]} -gt 0 ] || [ ${#missing_backports[@]} -gt 0 ]; }; then
  at_step "finding sudo" "install sudo and give $(id -un) the right to use it, or run this as root"
  command -v sudo >/dev/null
  sudo_cmd=(sudo)
fi
if [ ${#missing_backports[@]} -gt 0 ]; then
  at_step "reading the apt sources" "check the files under /etc/apt/sources.list*"
  plan=$(apt_backports_plan "")
  if [ -n "$plan" ]; then
    at_step "adding $backports_suite" "check that ${plan%%$'\n'*} can be written (as root)"
    echo "install-deps: adding $backports_suite to ${plan%%$'\n'*}"
    printf '%s\n' "${plan#*$'\n'}" | "${sudo_cmd[@]}" tee "${plan%%$'\n'*}" >/dev/null
  fi
fi
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_backports[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]} ${missing_backports[*]}"
  # sudo drops the environment, so the front end goes on the command line.
  # Another apt run (a machine updating itself) holds the package lock: wait for it a while.
  apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  apt_remedy="read apt-get's message above; if another package manager is still running, wait for it to finish and run this again"
  at_step "apt-get update" "$apt_remedy"
  "${apt[@]}" update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    at_step "apt-get install" "$apt_remedy"
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  fi
  if [ ${#missing_backports[@]} -gt 0 ]; then
    at_step "apt-get install from $backports_suite" "$apt_remedy"
    "${apt[@]}" install -y -qq --no-install-recommends \
      -t "$backports_suite" "${missing_backports[@]}"
  fi
fi

# npm packages are fetched as tarballs and unpacked; none of their install scripts run.
npm_remedy="check that the npm registry can be reached (npm's message is above) and run this again"
npm_package() { # name@version folder
  local spec=$1 dest="$cache/$2"
  [ -f "$dest/.done" ] && return 0
  at_step "fetching $spec from npm" "$npm_remedy"
  rm -rf "$dest" && mkdir -p "$dest"
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --loglevel=error "$spec" >/dev/null)
  tar -xzf "$tmp"/*.tgz -C "$dest" --strip-components=1
  rm -rf "$tmp"
  touch "$dest/.done"
}

at_step "creating $cache" "check that $(id -un) can write to $root"
mkdir -p "$cache"
npm_package "@duckdb/node-bindings-linux-x64@1.5.6-r.1" duckdb-lib
npm_package "duckdb@1.4.4" duckdb-src
npm_package "@derekstride/tree-sitter-sql@0.3.11" tree-sitter-sql
npm_package "tree-sitter-json@0.24.8" tree-sitter-json
# A real TDS client that checks our TDS test server (the newest that runs on Node 20).
npm_package "tedious@19.2.2" tedious
# Its own dependencies, fetched the same way: no install scripts run.
if [ ! -f "$cache/tedious/node_modules/.done" ]; then
  at_step "fetching the dependencies of tedious from npm" "$npm_remedy"
  (cd "$cache/tedious" && npm install --loglevel=error --ignore-scripts --omit=dev --no-audit --no-fund --no-save >/dev/null)
  touch "$cache/tedious/node_modules/.done"
fi

# An npm package with its dependencies in a folder of its own; no install scripts run.
npm_tree() { # name@version folder what
  local spec=$1 dest="$cache/$2"
  [ -f "$dest/.done" ] && return 0
  at_step "fetching $3 from npm" "$npm_remedy"
  rm -rf "$dest" && mkdir -p "$dest"
  (cd "$dest" && npm install --loglevel=error --ignore-scripts --no-audit --no-fund --prefix . \
    "$spec" >/dev/null)
  touch "$dest/.done"
}
# The official MCP SDK for the MCP end-to-end test.
npm_tree "@modelcontextprotocol/sdk@1.32.3" mcp-sdk "the MCP SDK"
# The official MongoDB Node driver, the MongoDB benchmarks' peer.
npm_tree "mongodb@6.22.0" mongo-driver "the MongoDB Node driver"
# The current ClickHouse engine in-process, for the statement texts the ClickHouse driver writes.
npm_package "@chdb/lib-linux-x64-gnu@26.7.3-stable.1" chdb-lib

at_step "copying the DuckDB library into $cache/duckdb" "remove $cache and run this again"
mkdir -p "$cache/duckdb/include" "$cache/duckdb/lib"
# The copies keep the package's file times: a fresh time on each run would make every build compile
# the DuckDB engine again, and `make run` build for minutes before it starts. Each replaces its
# file by a rename: a copy over the library would cut it short under every program that has it
# loaded (a test or Velmo running from another worktree), which dies of a bus error.
replace_file() { # SOURCE TARGET
  # A copy that fails part way (a full disk) leaves no part-copy behind.
  if ! cp -p -f "$1" "$2.new" || ! mv -f "$2.new" "$2"; then
    rm -f "$2.new"
    return 1
  fi
}
replace_file "$cache/duckdb-src/src/duckdb/src/include/duckdb.h" "$cache/duckdb/include/duckdb.h"
replace_file "$(find "$cache/duckdb-lib" -name 'libduckdb.so' | head -1)" "$cache/duckdb/lib/libduckdb.so"
# A MongoDB wire-protocol server (no mongod can be had here), with only what its server needs: a
# full install of the package fails on a missing transitive version. No install scripts run.
npm_package "@push.rocks/smartmongo@2.2.0" smartmongo
if [ ! -f "$cache/smartmongo/node_modules/.done" ]; then
  at_step "fetching the dependencies of the MongoDB peer from npm" "$npm_remedy"
  peer_tmp=$(mktemp -d)
  echo '{"name":"velmo-mongo-peer","private":true}' >"$peer_tmp/package.json"
  (cd "$peer_tmp" && npm install --loglevel=error --ignore-scripts --no-audit --no-fund \
    @push.rocks/smartfs@1 @push.rocks/smartpath@5 @push.rocks/smartpromise@4 \
    @push.rocks/smartrx@3 bson@6 mingo@7 >/dev/null)
  rm -rf "$cache/smartmongo/node_modules"
  mv "$peer_tmp/node_modules" "$cache/smartmongo/node_modules"
  rm -rf "$peer_tmp"
  touch "$cache/smartmongo/node_modules/.done"
fi
