#!/usr/bin/env bash
# clang-tidy over the sources a change touches, or every source with LINT_ALL=1, using the
# compile commands of the build folder given. .clang-tidy makes every finding an error.
# On a branch the change is measured from the merge base with main (scripts/change-base.sh); on
# main (CI=true) from .ci/lint-base: the newest commit whose changed sources CI's clang-tidy has
# read whole (the landed main, or a later tree whose only findings were then mended), so that every
# commit of a submission is checked, not only the last.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/dev}

# Debian's default clang-tidy (14) cannot read libstdc++ 12's C++23 headers (<expected>,
# <variant>); 19 can.
if ! command -v run-clang-tidy-19 >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends clang-tidy-19 >/dev/null
fi

if [ "${LINT_ALL:-}" = 1 ]; then
  mapfile -t files < <(git ls-files 'src/*.cpp')
else
  if [ "${CI:-}" = true ] && [ -z "${FORMAT_BASE:-}" ] && [ -s .ci/lint-base ]; then
    base=$(tr -d '[:space:]' <.ci/lint-base)
    git rev-parse -q --verify "$base^{commit}" >/dev/null || { echo "lint: .ci/lint-base names no commit"; exit 1; }
  else
    base=$(bash scripts/change-base.sh)
  fi
  [ -n "$base" ] || { echo "lint: no earlier commit to compare with"; exit 0; }
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" HEAD -- 'src/*.cpp')
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "lint: no source to check"
  exit 0
fi

# libstdc++ 12's std::stable_sort calls std::get_temporary_buffer, which clang marks deprecated in
# C++23: a finding in the library's own header, not ours (GCC's -Wall still reports our own uses).
run-clang-tidy-19 -quiet -clang-tidy-binary "$(command -v clang-tidy-19)" -p "$build_dir" \
  -extra-arg=-Wno-deprecated-declarations -j "${JOBS:-8}" "${files[@]/#/$PWD/}"
