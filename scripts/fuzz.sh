#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/**/fuzz with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then runs each for FUZZ_SECONDS (default 60), FUZZ_JOBS
# at once (default 4). A target starts from its seed folder and the inputs it found in earlier runs
# (build/fuzz/corpus/NAME); what it finds goes to build/fuzz/findings/NAME. FUZZ_TARGETS narrows the
# targets (a grep pattern on their names). FUZZ_SEEDS_ONLY=1 leaves build/fuzz/corpus alone and
# starts from the seeds alone, as CI does. Each input has FUZZ_INPUT_SECONDS (default 10) and the
# memory a target's flags give it; a hang, a crash, a sanitizer report or a broken check fails the
# run, and the log of every target is build/fuzz/logs/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-4}
build_jobs=${JOBS:-6}
dir=build/fuzz

if ! command -v clang++-19 >/dev/null 2>&1; then
  echo "fuzz: clang++-19 is missing; run scripts/install-deps.sh" >&2
  exit 1
fi

flags="-O1 -g1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null 2>&1 &&
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= -DVELMO_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" -j "$build_jobs" --target velmo_fuzz_targets

for symbolizer in llvm-symbolizer-19 llvm-symbolizer; do
  if command -v "$symbolizer" >/dev/null 2>&1; then
    ASAN_SYMBOLIZER_PATH=$(command -v "$symbolizer")
    export ASAN_SYMBOLIZER_PATH
    break
  fi
done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The prebuilt DuckDB engine keeps a few allocations of its own that the leak check cannot follow
# (its frames carry no frame pointers): they are no leak of ours.
{ cat scripts/lsan.supp; echo "leak:libduckdb.so"; } >"$dir/lsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/$dir/lsan.supp:print_suppressions=0"

mapfile -t lines < <(grep -v '^$' "$dir/fuzz_targets.txt" |
  if [ -n "${FUZZ_TARGETS:-}" ]; then grep -E "^[^	]*(${FUZZ_TARGETS})" || true; else cat; fi)
mkdir -p "$dir/logs"

run_one() { # NAME EXE SEEDS DICT FLAGS
  local name=$1 exe=$2 seeds=$3 dict=$4 own=$5 corpus findings
  findings="$dir/findings/$name"
  mkdir -p "$findings"
  if [ "${FUZZ_SEEDS_ONLY:-0}" = 1 ]; then
    corpus=$(mktemp -d)
  else
    corpus="$dir/corpus/$name"
    mkdir -p "$corpus"
  fi
  local args=(-max_total_time="$seconds" -timeout="${FUZZ_INPUT_SECONDS:-10}" -rss_limit_mb=2048
    -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$findings/")
  [ "$dict" != - ] && args+=(-dict="$dict")
  # The target's own flags come last, so they win.
  # shellcheck disable=SC2206
  [ "$own" != - ] && args+=($own)
  local seed_dirs=()
  [ -d "$seeds" ] && seed_dirs+=("$seeds")
  local rc=0
  "$exe" "${args[@]}" "$corpus" "${seed_dirs[@]}" >"$dir/logs/$name.log" 2>&1 || rc=$?
  [ "${FUZZ_SEEDS_ONLY:-0}" = 1 ] && rm -rf "$corpus"
  return $rc
}

failed=0
for line in "${lines[@]}"; do
  IFS=$'\t' read -r name exe seeds dict own <<<"$line"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzz: $name for ${seconds}s"
  rm -f "$dir/logs/$name.rc"
  { run_one "$name" "$exe" "$seeds" "$dict" "$own" && echo 0 >"$dir/logs/$name.rc" ||
    echo 1 >"$dir/logs/$name.rc"; } &
done
wait
for line in "${lines[@]}"; do
  IFS=$'\t' read -r name _ <<<"$line"
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$dir/logs/$name.log" | grep -oE '[0-9]+$' || true)
  if [ "$(cat "$dir/logs/$name.rc" 2>/dev/null)" != 0 ]; then
    echo "fuzz: $name FAILED (see $dir/logs/$name.log and $dir/findings/$name)"
    grep -a -E 'ERROR|Assertion|check failed|runtime error|SUMMARY|Test unit written|^Base64|the engine read' \
      "$dir/logs/$name.log" | head -n 20
    failed=1
  else
    echo "fuzz: $name passed, ${runs:-?} inputs"
  fi
done
[ $failed -eq 0 ] && echo "fuzz: passed" || echo "fuzz: failed"
exit $failed
