#!/usr/bin/env bash
# A failing step of scripts/install-deps.sh ends it with one line that names the step and what to do,
# and a non-zero exit. The package manager, npm, sudo and id are stand-ins on PATH, so that nothing
# is installed or fetched; the script runs from a copy, so its .deps folder is a temporary one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo/scripts" "$work/bin"
cp "$here/../../scripts/install-deps.sh" "$here/../../scripts/apt_sources.sh" "$work/repo/scripts/"

# Only these real tools are on PATH: no sudo, no apt-get, no npm.
for tool in bash env dirname grep tee mkdir rm mktemp tar gzip touch cp mv find head cat sed tr; do
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
stand_in() { # NAME BODY
  printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$work/bin/$1"
  chmod +x "$work/bin/$1"
}
# dpkg-query: a package counts as installed when its name is in $INSTALLED ("all" for every one).
stand_in dpkg-query 'p=${!#}; [[ "$INSTALLED" == all || " $INSTALLED " == *" $p "* ]] && printf "install ok installed"; exit 0'
stand_in apt-get 'echo "E: Could not get lock /var/lib/apt/lists/lock" >&2; exit 100'
stand_in npm 'echo "npm error code ENOTFOUND" >&2; exit 1'
# id: the user $AS_UID, named alice unless root.
stand_in id 'case $1 in -u) echo "$AS_UID" ;; -un) [ "$AS_UID" = 0 ] && echo root || echo alice ;; *) exit 1 ;; esac'

passed=0 failed=0
# run NAME WANT-EXIT WANT-LINE VAR=VALUE...: the script's own lines on standard error must be that
# one line (a glob pattern; empty for none), after whatever the failed tool said.
run() {
  local name=$1 want_rc=$2 want_err=$3 rc=0
  shift 3
  env -i PATH="$work/bin" HOME="$work" "$@" bash "$work/repo/scripts/install-deps.sh" \
    >"$work/out" 2>"$work/err" </dev/null || rc=$?
  local err ours
  err=$(cat "$work/err")
  ours=$(grep '^install-deps:' "$work/err" || true)
  # shellcheck disable=SC2053 # the wanted text is a pattern
  if { { [ "$want_rc" = 0 ] && [ "$rc" = 0 ]; } || { [ "$want_rc" != 0 ] && [ "$rc" != 0 ]; }; } &&
    [[ "$ours" == $want_err ]] && [[ "$ours" != *$'\n'* ]] && [ "${err##*$'\n'}" = "$ours" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: exit %s\n--- stdout\n%s\n--- stderr\n%s\n' "$name" "$rc" "$(cat "$work/out")" "$err"
  fi
}

installed_backports="valkey-server valkey-tools valkey-sentinel"
run "apt-get update fails as root" 1 \
  "install-deps: apt-get update failed (exit 100); read apt-get's message above*" \
  AS_UID=0 INSTALLED="$installed_backports"
# The stand-in sudo runs the command as it is.
stand_in sudo 'exec "$@"'
run "apt-get update fails through sudo" 1 \
  "install-deps: apt-get update failed (exit 100); read apt-get's message above*" \
  AS_UID=1000 INSTALLED="$installed_backports"
rm "$work/bin/sudo"
run "an ordinary user without sudo" 1 \
  "install-deps: finding sudo failed (exit 1); install sudo and give alice the right to use it, or run this as root" \
  AS_UID=1000 INSTALLED="$installed_backports"
run "npm cannot reach the registry" 1 \
  "install-deps: fetching @duckdb/node-bindings-linux-x64@* from npm failed (exit 1); check that the npm registry can be reached*" \
  AS_UID=1000 INSTALLED=all

# With everything in place a second run touches neither apt nor npm and says nothing.
deps="$work/repo/.deps"
for d in duckdb-lib duckdb-src tree-sitter-sql tree-sitter-json tedious tedious/node_modules mcp-sdk \
  chdb-lib smartmongo smartmongo/node_modules; do
  mkdir -p "$deps/$d" && touch "$deps/$d/.done"
done
mkdir -p "$deps/duckdb-src/src/duckdb/src/include"
touch "$deps/duckdb-src/src/duckdb/src/include/duckdb.h" "$deps/duckdb-lib/libduckdb.so"
# The MongoDB benchmarks' Node driver is fetched too, on a machine that has all else.
run "npm cannot fetch the MongoDB Node driver" 1 \
  "install-deps: fetching the MongoDB Node driver from npm failed (exit 1); check that the npm registry can be reached*" \
  AS_UID=1000 INSTALLED=all
mkdir -p "$deps/mongo-driver" && touch "$deps/mongo-driver/.done"
run "everything present" 0 "" AS_UID=1000 INSTALLED=all
[ -f "$deps/duckdb/lib/libduckdb.so" ] || { failed=$((failed + 1)); echo "FAIL everything present: no libduckdb.so copied"; }
# A newer library from the package replaces the copy, while a program that has the old one open
# (mapped, as a running test has it) goes on reading it whole.
echo old >"$deps/duckdb/lib/libduckdb.so"
echo new >"$deps/duckdb-lib/libduckdb.so"
exec 3<"$deps/duckdb/lib/libduckdb.so"
run "a newer library" 0 "" AS_UID=1000 INSTALLED=all
held=$(cat <&3)
exec 3<&-
if [ "$(cat "$deps/duckdb/lib/libduckdb.so")" != new ] || [ "$held" != old ]; then
  failed=$((failed + 1))
  echo "FAIL a newer library: the copy reads '$(cat "$deps/duckdb/lib/libduckdb.so")', the open one '$held'"
fi
# A copy that fails part way (a full disk) leaves the library as it was and no part-copy beside it.
rm "$work/bin/cp"
stand_in cp 'printf partial >"${!#}"; echo "cp: error writing: No space left on device" >&2; exit 1'
run "a copy that fails part way" 1 \
  "install-deps: copying the DuckDB library into $deps/duckdb failed (exit 1); remove $deps and run this again" \
  AS_UID=1000 INSTALLED=all
left=$(find "$deps/duckdb" -name '*.new')
if [ -n "$left" ] || [ "$(cat "$deps/duckdb/lib/libduckdb.so")" != new ]; then
  failed=$((failed + 1))
  echo "FAIL a copy that fails part way: left '$left', the library reads '$(cat "$deps/duckdb/lib/libduckdb.so")'"
fi
rm "$work/bin/cp"
ln -s "$(command -v cp)" "$work/bin/cp"
# A library that vanished from its package is a failing step too.
rm "$deps/duckdb-lib/libduckdb.so"
run "the DuckDB library is missing" 1 \
  "install-deps: copying the DuckDB library into $deps/duckdb failed (exit 1); remove $deps and run this again" \
  AS_UID=1000 INSTALLED=all

echo "install_deps_failures: $passed passed, $failed failed"
[ "$failed" = 0 ]
