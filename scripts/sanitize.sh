#!/usr/bin/env bash
# Builds and runs the core and engine test executables (every test folder outside the views)
# under AddressSanitizer with UndefinedBehaviorSanitizer in build/asan, and the threaded pieces
# under ThreadSanitizer in build/tsan, beside the test servers. Any finding fails the test that
# made it. SANITIZE_ONLY=asan or tsan runs one of the two; SANITIZE_TESTS narrows the executables
# (a grep pattern on their names); SANITIZE_TEST_JOBS runs that many at once (default: JOBS).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-8}
test_jobs=${SANITIZE_TEST_JOBS:-$jobs}

# The test executables whose labels name no view: "name" from velmo_tests(name LABELS ...).
core_and_engine_tests() {
  grep -rh 'velmo_tests(' tests --include=CMakeLists.txt |
    grep -v 'LABELS[^)]*\bui\b' |
    sed -E 's/.*velmo_tests\(([a-z0-9_]+).*/\1/' |
    grep -v '^velmo_ui_' | sort -u
}
# Executables that cannot run under AddressSanitizer, each for a reason outside Velmo's code.
# velmo_db_clickhouse_engine_tests loads the prebuilt embedded ClickHouse engine (libchdb), which
# was linked against a glibc before 2.34 and frees, with glibc's own free that it looks up itself,
# memory that libc calls return (the sanitizer allocates that memory, so glibc aborts with "free():
# invalid size"); before that, its old __pthread_mutex_lock entry reaches an interceptor with no
# real function behind it and jumps to address 0. It runs plainly in build/plain instead, so the
# driver code around the engine still runs: valgrind's memcheck is no help there, as it reports the
# engine's own reads of uninitialised memory and had not passed the first tests after 4 minutes.
asan_unfit_tests() {
  printf '%s\n' velmo_db_clickhouse_engine_tests
}
# The pieces that run threads of their own: cancel gate and keep-alive, the log, the connection
# manager's caches, the MCP endpoint, the RESP client and the tunnel forwarder.
threaded_tests() {
  printf '%s\n' velmo_db_driver_tests velmo_lib_tests velmo_storage_connection_manager_tests \
    velmo_mcp_endpoint_tests velmo_mcp_read_tools_tests velmo_db_redis_tests velmo_tunnel_tests \
    velmo_db_clickhouse_server_tests
}

configure_and_build() {
  local dir=$1 flags=$2
  shift 2
  # Line tables only (-g1): enough for the reports' stacks, a fraction of the disk.
  local launcher=()
  command -v ccache >/dev/null 2>&1 &&
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$@"
}

# Runs one executable in its own build folder, as CTest does; its output goes to DIR/NAME.log.
run_one() { # DIR NAME
  local exe
  exe=$(find "$1/tests" -type f -name "$2" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then
    echo "$2 was not built" >"$1/$2.log"
    return 1
  fi
  (cd "$(dirname "$exe")" && "./$2" --gtest_brief=1 >"$1/$2.log" 2>&1) || return 1
  # A report made by a thread while the process was already ending does not change its exit
  # status: the log decides too.
  ! grep -qE '^(==[0-9]+==ERROR: |WARNING: ThreadSanitizer|.*: runtime error: )' "$1/$2.log"
}

# Runs the executables, as many at once as the tests would under CTest, and collects the failures.
run_tests() {
  local dir name failed=0
  dir=$(cd "$1" && pwd)
  shift
  for name in "$@"; do
    while [ "$(jobs -rp | wc -l)" -ge "$test_jobs" ]; do wait -n || true; done
    echo "sanitize: $name"
    rm -f "$dir/$name.rc"
    { run_one "$dir" "$name" && echo 0 >"$dir/$name.rc" || echo 1 >"$dir/$name.rc"; } &
  done
  wait
  for name in "$@"; do
    if [ "$(cat "$dir/$name.rc" 2>/dev/null)" != 0 ]; then
      echo "sanitize: $name FAILED (see $dir/$name.log)"
      tail -n 40 "$dir/$name.log"
      failed=1
    fi
  done
  return $failed
}

select_tests() {
  if [ -n "${SANITIZE_TESTS:-}" ]; then grep -E "$SANITIZE_TESTS" || true; else cat; fi
}

mapfile -t asan_tests < <(core_and_engine_tests | grep -vxF -f <(asan_unfit_tests) | select_tests)
mapfile -t plain_tests < <(core_and_engine_tests | grep -xF -f <(asan_unfit_tests) | select_tests)
mapfile -t tsan_tests < <(threaded_tests | select_tests)

# SANITIZE_SERVERS=0 runs without the test servers (core tests only), where the disk is short.
if [ "${SANITIZE_SERVERS:-1}" != 0 ]; then
  bash scripts/test-servers.sh start
  trap 'bash scripts/test-servers.sh stop' EXIT
  set -a
  . "${VELMO_TEST_SERVERS_STATE:-.test-servers}/servers.env"
  set +a
  export CI=true
fi

rc=0
if [ "${SANITIZE_ONLY:-asan}" != tsan ] && [ ${#asan_tests[@]} -gt 0 ]; then
  # The fast unwinder at each allocation: the exact one makes OpenSSL's parsing of a root
  # bundle take seconds per connection, which times out the TLS tests.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  configure_and_build build/asan \
    "-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" "${asan_tests[@]}"
  run_tests build/asan "${asan_tests[@]}" || rc=1
fi
if [ "${SANITIZE_ONLY:-asan}" != tsan ] && [ ${#plain_tests[@]} -gt 0 ]; then
  configure_and_build build/plain "-O1 -g1 -fno-omit-frame-pointer" "${plain_tests[@]}"
  run_tests build/plain "${plain_tests[@]}" || rc=1
fi
if [ "${SANITIZE_ONLY:-tsan}" != asan ] && [ ${#tsan_tests[@]} -gt 0 ]; then
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
  configure_and_build build/tsan "-O1 -g1 -fsanitize=thread -fno-omit-frame-pointer" "${tsan_tests[@]}"
  run_tests build/tsan "${tsan_tests[@]}" || rc=1
fi
[ $rc -eq 0 ] && echo "sanitize: passed" || echo "sanitize: failed"
exit $rc
