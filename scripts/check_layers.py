#!/usr/bin/env python3
"""Checks that every #include between areas of src/ points down the layer map of
docs/architecture.md, and that no areas include each other in a circle.

LAYERS lists the map from the process entry down; each entry is a group of folders under src/
that may use one another and everything below. A folder belongs to the longest entry it starts
with. Prints each include that runs up or closes a circle, and exits 1 when there is one."""

import collections
import os
import re
import sys

LAYERS = [
    ["main"],
    ["ui"],
    ["mcp/bridge", "mcp/clients"],
    ["mcp/endpoint"],
    ["mcp/proposals"],
    ["mcp/commands"],
    ["mcp/read_tools", "mcp/kv"],
    ["mcp/server", "mcp/limits"],
    ["mcp/tools"],
    ["transfer/backup", "transfer/mongo", "transfer/redis", "transfer/csv_import"],
    ["transfer"],
    ["engine_wiring"],
    ["window_state", "last_database", "library"],
    ["session_state"],
    ["connection_url", "entra"],
    ["storage/export_import"],
    ["storage"],
    ["db/tls/engines"],
    ["db/postgres", "db/mysql", "db/sqlite", "db/duckdb", "db/sqlserver", "db/clickhouse"],
    ["db/mongo"],
    ["db/redis"],
    ["db/explain", "db/estimate", "db/sample", "db/dependency"],
    ["db/import"],
    ["db/logging"],
    ["db/structure"],
    ["db/sql"],
    ["db/sql_split"],
    ["db/tls"],
    ["db/driver"],
    ["pernock", "tunnel"],
    ["lib"],
    ["platform"],
    ["lazy_library"],
]

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    ranks = {folder: rank for rank, group in enumerate(LAYERS) for folder in group}
    areas = set()
    for folder, _, files in os.walk(root):
        if "CMakeLists.txt" in files:
            areas.add(os.path.relpath(folder, root).replace(os.sep, "/"))

    def longest(path, names):
        best = None
        for name in names:
            if (path == name or path.startswith(name + "/")) and (
                    best is None or len(name) > len(best)):
                best = name
        return best

    problems = []
    edges = collections.defaultdict(set)
    where = {}
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            layer = longest(path, ranks)
            if layer is None:
                problems.append(f"src/{path}: its folder is on no line of the layer map")
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match or not os.path.exists(os.path.join(root, match.group(1))):
                        continue
                    target = match.group(1)
                    used = longest(target, ranks)
                    if used is None:
                        continue
                    if ranks[used] < ranks[layer]:
                        problems.append(f"src/{path}:{number}: includes {target}, which is above it")
                    area, used_area = longest(path, areas), longest(target, areas)
                    if area and used_area and area != used_area:
                        edges[area].add(used_area)
                        where.setdefault((area, used_area), f"src/{path}:{number}")

    # Areas that include one another, however far round.
    index, low, stack, on_stack, counter = {}, {}, [], set(), [0]
    sys.setrecursionlimit(10000)

    def visit(area):
        index[area] = low[area] = counter[0]
        counter[0] += 1
        stack.append(area)
        on_stack.add(area)
        for used in edges[area]:
            if used not in index:
                visit(used)
                low[area] = min(low[area], low[used])
            elif used in on_stack:
                low[area] = min(low[area], index[used])
        if low[area] == index[area]:
            circle = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                circle.append(member)
                if member == area:
                    break
            if len(circle) > 1:
                members = set(circle)
                links = [where[(a, b)] for a in sorted(members) for b in sorted(edges[a])
                         if b in members]
                problems.append("areas include each other: " + ", ".join(sorted(circle)) +
                                " (" + "; ".join(links) + ")")

    for area in sorted(list(edges)):
        if area not in index:
            visit(area)

    for problem in problems:
        print(problem)
    print(f"check-layers: {len(problems)} problem(s)" if problems else "check-layers: every "
          "include between areas points down the layer map")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
