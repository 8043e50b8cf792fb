#!/usr/bin/env bash
# Prints the commit a change is measured from: FORMAT_BASE when set, else the merge base with
# origin/main (or main) on a branch, else the last commit's first parent (on main, a merged branch
# whole). Prints nothing when there is no earlier commit.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${FORMAT_BASE:-}" ]; then
  echo "$FORMAT_BASE"
  exit 0
fi
branch=$(git rev-parse --abbrev-ref HEAD)
for main in origin/main main; do
  if [ "$branch" != main ] && git rev-parse -q --verify "$main" >/dev/null; then
    git merge-base HEAD "$main"
    exit 0
  fi
done
git rev-parse -q --verify HEAD~1 || true
