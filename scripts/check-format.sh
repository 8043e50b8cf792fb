#!/usr/bin/env bash
# Checks that the C++ lines a change adds or edits (scripts/change-base.sh says since when) are
# formatted as .clang-format says; the rest of the tree, and the lines a move only carries along,
# are left as they are. Prints clang-format's findings and fails when a line is off.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends clang-format >/dev/null
fi

base=$(bash scripts/change-base.sh)
if [ -z "$base" ]; then
  echo "check-format: no earlier commit to compare with"
  exit 0
fi

# "file first:last ..." for each C++ file with added lines; renames are followed, so a moved file
# is checked only where its text changed.
ranges=$(git diff -U0 -M --diff-filter=ACMR "$base" HEAD -- '*.cpp' '*.h' ':!.deps/*' | python3 -c '
import re, sys
ranges, path = {}, None
for line in sys.stdin:
    if line.startswith("+++ "):
        path = line[6:].rstrip("\n") if line.startswith("+++ b/") else None
    elif line.startswith("@@") and path:
        m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
        first, count = int(m.group(1)), int(m.group(2) or 1)
        if count:
            ranges.setdefault(path, []).append(f"{first}:{first + count - 1}")
for path, spans in ranges.items():
    print(path, " ".join(spans))
')

if [ -z "$ranges" ]; then
  echo "check-format: no C++ line changed since $(git rev-parse --short "$base")"
  exit 0
fi

failed=0
files=0
while read -r file spans; do
  files=$((files + 1))
  args=()
  for span in $spans; do args+=("--lines=$span"); done
  if ! clang-format --dry-run -Werror "${args[@]}" "$file"; then failed=1; fi
done <<<"$ranges"

if [ $failed -ne 0 ]; then
  echo "check-format: changed lines differ from .clang-format; fix them with"
  echo "  git clang-format $(git rev-parse --short "$base")"
  exit 1
fi
echo "check-format: the changed lines of $files C++ files are formatted"
