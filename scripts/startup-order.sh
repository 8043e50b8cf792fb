#!/usr/bin/env bash
# Remakes src/main/startup_text_order.ld, the linker script that gathers the code a start runs at
# the head of the executable and the read-only data it reads in one place after .rodata, from a
# start of the program under callgrind and one under lackey (valgrind): a fresh user, on the
# display named by DISPLAY if set, else offscreen, ended by the cold-start benchmark's probe once
# the first window is painted. Then the same for a user with the cold-start benchmark's saved
# connections: the code and data only that start runs follow the fresh user's, so neither start
# keeps pages of the other's resident.
# Also writes cmake/velmo_startup_sources.cmake, the sources compiled one section per function.
# Run it after changes that move the start's code to other files, then rebuild (and run it once
# more when the list of sources changed, so the order names the functions of the new ones).
# Usage: scripts/startup-order.sh [build folder, build/ci by default]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/ci}
# On a display (DISPLAY set) the start waits for the server to show the window, and the welcome
# list's first load lands before the paint: the order then gathers that code too, as a user's start
# runs it. Offscreen, the paint comes first.
platform=offscreen
[[ -n ${DISPLAY:-} ]] && platform=xcb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" -j 4 --target velmo velmo_first_window_probe
# The executable linked once more beside the build, with a link map and in the linker's own
# order: valgrind knows code as the executable's only inside its .text section.
link=$(ninja -C "$build" -t commands src/main/velmo | tail -n 1 |
  sed 's| -Wl,-T,[^ ]*startup_text_order\.ld||')
(cd "$build" && eval "${link/ -o src\/main\/velmo / -o $work/velmo -Wl,-Map=$work/velmo.map }")
# And once in the order it has now, whose start shows the data read where the order put it: a
# string the linker merged into another file's strings in its own order is then found in the
# section the start really reads.
ordered=$(ninja -C "$build" -t commands src/main/velmo | tail -n 1)
(cd "$build" && eval "${ordered/ -o src\/main\/velmo / -o $work/velmo-ordered -Wl,-Map=$work/velmo-ordered.map }")

# The saved connections' start gathers its list's code only when the list is painted before the
# start's first window is: under valgrind on a busy machine it may come later, so the script says
# how many code sections each start added; a second start adding few asks for a run again.
# One start under the valgrind tool named first, of a fresh user or, with CONNECTIONS set, of one
# with the benchmark's saved connections.
start() {
  local home=$work/home${CONNECTIONS:+-saved}
  rm -rf "$home"
  mkdir -p "$home/data/Velmo" "$home/state" "$home/config" "$home/run"
  chmod 700 "$home/run"
  [[ -n ${CONNECTIONS:-} ]] && cp bench/saved_connections.json "$home/data/Velmo/connections.json"
  QT_QPA_PLATFORM=$platform XDG_DATA_HOME=$home/data XDG_STATE_HOME=$home/state \
    XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run \
    LD_PRELOAD=$(realpath "$build")/bench/libvelmo_first_window_probe.so VELMO_PROBE_FD=3 \
    valgrind --tool="$@" 3>/dev/null
}
# A start's profile (<name>.callgrind), the data it reads (<name>.data), each address once (lackey
# writes every load and store on its log; only the loads are kept, so the loader's relocation of a
# table is no read of it), and its mappings (<name>.smaps, copied by the probe), which tell where
# the executable was loaded.
trace() {
  local name=$1
  start callgrind --dump-instr=yes --callgrind-out-file="$work/$name.callgrind" "$work/velmo" \
    >/dev/null 2>&1
  VELMO_PROBE_SMAPS=$work/$name.smaps start lackey --trace-mem=yes --log-fd=9 \
    "$work/velmo-ordered" 9>&1 >/dev/null 2>&1 |
    LC_ALL=C awk '/^ L /{ a = substr($2, 1, index($2, ",") - 1); if (!(a in seen)) { seen[a]; print a } }' \
      >"$work/$name.data"
}
trace fresh &
fresh=$!
CONNECTIONS=1 trace saved &
saved=$!
wait $fresh
wait $saved
python3 scripts/startup_text_order.py "$work/fresh.callgrind" "$work/velmo.map" velmo \
  cmake/velmo_startup_sources.cmake --data-trace "$work/fresh.data" \
  --data-mappings "$work/fresh.smaps" --data-map "$work/velmo-ordered.map" \
  --data-binary velmo-ordered --data-kept src/main/startup_text_order.ld \
  --then "$work/saved.callgrind" "$work/saved.data" "$work/saved.smaps" >"$work/order.ld"
mv "$work/order.ld" src/main/startup_text_order.ld
echo "startup-order: $(grep -c '^    ' src/main/startup_text_order.ld) sections in src/main/startup_text_order.ld"
echo "startup-order: $(grep -c '^  ' cmake/velmo_startup_sources.cmake) sources in cmake/velmo_startup_sources.cmake"
