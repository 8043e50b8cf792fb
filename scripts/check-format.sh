#!/usr/bin/env bash
# Checks that every C++ file of the tree is formatted as .clang-format says, so no commit of a
# submission can carry an unformatted line past the gate. Prints clang-format's findings and
# fails when a line is off.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends clang-format >/dev/null
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!.deps/*')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ file in the tree"
  exit 0
fi

if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 64 clang-format --dry-run -Werror; then
  echo "check-format: files differ from .clang-format; fix them with"
  echo "  make format"
  exit 1
fi
echo "check-format: all ${#files[@]} C++ files are formatted"
