#!/usr/bin/env python3
"""Writes the linker script that places the code a start runs at the head of the executable.

A start runs code from a few hundred of the executable's input sections, spread over its whole
text; the kernel maps each page it runs with its neighbours, so a start kept several megabytes of
code resident that it never ran. Gathered at the head, that code takes as many pages as it fills.

Reads a callgrind profile of a start (--dump-instr=yes) and the link map of the same executable,
and prints the script: each object file whose .text the start ran (by archive and member), then
each other text section it ran (template and inline code, static initialisers, and the functions
of the sources compiled one section per function) by name. Sections that the script names and
that a later build no longer has are simply not found: the order goes stale gracefully.

Given a fourth argument, also writes there the CMake list of the project's sources whose code the
start ran (cmake/velmo_startup_sources.cmake): the build compiles those one section per function,
so that only the functions a start runs gather at the head, not the whole of each file.

Given a trace of the data a start read (--data-trace: addresses, one a line, in hexadecimal, as
lackey's --trace-mem shows them) and the mappings of that start
(--data-mappings: the process's /proc/self/smaps; --data-map and --data-binary when that start ran
another link of the executable than the profile's), the script also gathers the read-only data
sections the start needs in one place after the rest of .rodata (see data_to_gather): its
texts, theme and icons are then read from a few pages instead of pages spread over all of the read-only data.
scripts/startup-order.sh makes the profile, the trace and the map and calls this.
"""

import argparse
import bisect
import fnmatch
import os
import re
import sys


def executed_addresses(profile, binary):
    """The addresses of the instructions of `binary` that the profile saw run."""
    objects, current, last, seen = {}, None, 0, set()
    with open(profile, errors="replace") as lines:
        for line in lines:
            if line.startswith(("ob=", "cob=")):
                m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?", line)
                if m.group(3):
                    objects[m.group(2)] = m.group(3).strip()
                if m.group(1) == "ob":
                    current = objects.get(m.group(2))
                continue
            token = line.split(maxsplit=1)[0] if line.strip() else ""
            if token.startswith("0x"):
                last = int(token, 16)
            elif token.startswith("+") and token[1:].isdigit():
                last += int(token[1:])
            elif token.startswith("-") and token[1:].isdigit():
                last -= int(token[1:])
            elif token != "*":
                continue
            if current and current.rsplit("/", 1)[-1] == binary:
                seen.add(last)
    return seen


def input_sections(link_map, output=".text"):
    """(address, size, section name, input file) of every input section of the output section
    `output` (".text" or ".rodata")."""
    sections, inside, pending = [], False, None
    heading = re.escape(output)
    with open(link_map) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if re.match(r"^" + heading + r"(\s|$)", line):
                inside = True
                continue
            if inside and re.match(r"^\.\w", line) and not line.startswith(output):
                inside = False
            if not inside:
                continue
            # String merging shows the size before it beneath a section.
            if re.match(r"^\s+0x([0-9a-f]+) \(size before relaxing\)", line):
                continue
            m = re.match(r"^ (" + heading + r"\S*)\s*$", line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r"^ (" + heading + r"\S*)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)", line)
            if m:
                name = m.group(1) or pending
                sections.append((int(m.group(2), 16), int(m.group(3), 16), name, m.group(4)))
                pending = None
    sections.sort()
    return sections


def file_pattern(input_file):
    """The linker script's pattern for an input file: archive:member, or the object's folder."""
    m = re.match(r"^(.*)\((.*)\)$", input_file)
    if m:
        return "*" + m.group(1).rsplit("/", 1)[-1] + ":" + m.group(2)
    parts = input_file.rsplit("/", 2)
    return "*" + "/".join(parts[-2:])


def source_of(input_file):
    """The project source an object of the link map was compiled from, relative to the source
    folder; None for generated sources (moc, resources, library stubs) and the system's files."""
    if input_file.startswith("/"):
        return None
    m = re.match(r"^(.*)/lib[^/]*\.a\((.*)\.o\)$", input_file)
    if m:
        folder, member = m.group(1), m.group(2)
    else:
        m = re.match(r"^(.*)/CMakeFiles/[^/]*\.dir/(.*)\.o$", input_file)
        if not m:
            return None
        folder, member = m.group(1), m.group(2)
    if member.startswith(("mocs_compilation", "qrc_")) or "_stubs." in member:
        return None
    return folder + "/" + member


def write_sources(path, sources):
    with open(path, "w") as out:
        out.write("# Made by scripts/startup-order.sh: the sources whose code a start runs, compiled\n"
                  "# one section per function so that src/main/startup_text_order.ld gathers only\n"
                  "# that code.\n")
        out.write("set(VELMO_STARTUP_SOURCES\n")
        for source in sorted(sources):
            out.write("  ${PROJECT_SOURCE_DIR}/" + source + "\n")
        out.write(")\n")


def load_base(mappings, binary):
    """Where the start mapped `binary`: the address of its mapping at file offset 0."""
    with open(mappings) as lines:
        for line in lines:
            fields = line.split()
            if (len(fields) >= 6 and "-" in fields[0] and int(fields[2], 16) == 0
                    and fields[5].rsplit("/", 1)[-1] == binary):
                return int(fields[0].split("-")[0], 16)
    sys.exit(f"startup_text_order.py: {mappings} shows no mapping of {binary}")


def data_addresses(trace, base):
    """The addresses of the trace, as the link map counts them."""
    with open(trace) as lines:
        return {int(line, 16) - base for line in lines if line.strip()}


def sections_holding(sections, addresses):
    """The indexes, in address order, of the sections that hold any of `addresses`."""
    starts = [s[0] for s in sections]
    used = set()
    for address in addresses:
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and sections[i][0] <= address < sections[i][0] + sections[i][1]:
            used.add(i)
    return sorted(used)


def kept_data_order(order_file):
    """The read-only data patterns that `order_file`, the order the traced start ran with,
    gathers, in its order (see still_needed for those that stay)."""
    patterns, inside = [], False
    with open(order_file) as lines:
        for line in lines:
            if line.strip() == ".rodata.startup_order :":
                inside = True
            elif inside and line.strip() == "}":
                break
            elif inside and line.startswith("    "):
                patterns.append(line.strip())
    return patterns


def merge_kind(section_name):
    """The kind of merged data a section holds (".str1.1", ".cst8"), whose equal strings or
    constants the linker keeps once; None for other sections."""
    m = re.search(r"\.(str\d+\.\d+|cst\d+)$", section_name)
    return m.group(1) if m else None


def linked_name(section):
    """A section of the link map as the linker script's patterns match it."""
    _, _, section_name, input_file = section
    m = re.match(r"^(.*)\((.*)\)$", input_file)
    return (m.group(1) + ":" + m.group(2) if m else input_file) + "(" + section_name + ")"


def still_needed(patterns, sections, wanted):
    """The patterns of the previous order that name an input section of `sections`, the link map
    the start ran with, that is gathered again (`wanted`, indexes), in their order. A pattern of a
    file or section the build no longer has, or one the start no longer needs, leaves."""
    chosen = [sections[i] for i in wanted]
    exact = {file_pattern(s[3]) + "(" + s[2] + ")" for s in chosen}
    names = {linked_name(s) for s in chosen}
    # Most patterns name one section as the script writes them; the others are globs.
    return [p for p in patterns
            if p in exact or (any(c in p[1:] for c in "*?[") and
                              any(fnmatch.fnmatchcase(n, p) for n in names))]


def data_to_gather(sections, read, ran):
    """The data sections to gather: those of plain data the start read, and every merged string
    or constant section of a file whose code ran or whose tables it read. The linker keeps one
    copy of equal strings or constants, and which file's copy a start reads moves with the order,
    so gathering those it read would chase the copy on every remake; which files ran does not
    move with the data order. A merged section of a file that did not run is only another
    file's copy."""
    read = set(read)
    return [i for i, s in enumerate(sections)
            if (merge_kind(s[2]) and s[3] in ran) or (i in read and not merge_kind(s[2]))]


def files_of_read_tables(tables, addresses):
    """The files whose own tables of pointers (their .data.rel.ro, named by no symbol: a table of
    names, not a vtable or type info) the start read. Such a table points at the file's own
    strings, so a file of tables alone, whose code never runs, has its strings read all the same;
    the linker would otherwise merge each into the tail of another file's longer string anywhere
    in .rodata, and each read would keep the page around it resident."""
    return {tables[i][3] for i in sections_holding(tables, addresses)
            if tables[i][2] in (".data.rel.ro", ".data.rel.ro.local")}


def print_data_order(sections, tiers):
    """The read-only data sections a start needs, gathered after the rest of .rodata: before it,
    they would share the executable segment of the code. `tiers` holds (used, kept) per start, the
    first start's data first, then what only the next start reads. The system's files, named by
    absolute paths, stay where the linker puts them."""
    patterns = []
    for used, kept in tiers:
        patterns += [p for p in kept if p not in patterns]
        for i in used:
            _, _, name, input_file = sections[i]
            pattern = file_pattern(input_file) + "(" + name + ")"
            # A kept glob already gathers it.
            if input_file.startswith("/") or any(
                    fnmatch.fnmatchcase(linked_name(sections[i]), p) for p in patterns):
                continue
            patterns.append(pattern)
    print("SECTIONS\n{\n  .rodata.startup_order :\n  {")
    for pattern in patterns:
        print("    " + pattern)
    print("  }\n}\nINSERT AFTER .rodata;")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("profile", help="callgrind profile of a start (--dump-instr=yes)")
    parser.add_argument("link_map")
    parser.add_argument("binary", help="the executable's file name")
    parser.add_argument("sources_list", nargs="?")
    parser.add_argument("--data-trace", help="the data a start read (see above)")
    parser.add_argument("--data-mappings", help="/proc/self/smaps of that start")
    parser.add_argument("--data-map", help="the link map of the executable that start ran, when"
                        " it is not LINK_MAP's")
    parser.add_argument("--data-binary", help="that executable's file name, when not EXECUTABLE_NAME")
    parser.add_argument("--data-kept", help="the order that executable was linked in")
    parser.add_argument("--then", nargs=3, action="append", default=[],
                        metavar=("PROFILE", "DATA_TRACE", "DATA_MAPPINGS"),
                        help="another start (of a user with more state), whose code and data"
                        " that the starts before it did not run follow theirs, so that no start"
                        " keeps the other's pages resident; repeatable")
    args = parser.parse_args()
    if bool(args.data_trace) != bool(args.data_mappings):
        parser.error("--data-trace and --data-mappings go together")
    if args.then and not args.data_trace:
        parser.error("--then needs --data-trace")
    sections = input_sections(args.link_map)
    profiles = [args.profile] + [then[0] for then in args.then]
    patterns, sources, ran_sections = [], set(), []
    for profile in profiles:
        used = sections_holding(sections, executed_addresses(profile, args.binary))
        ran_sections.append(used)
        files, names = [], []
        for i in used:
            _, _, name, input_file = sections[i]
            source = source_of(input_file)
            # Run from the source folder: sources the build generates are not found there.
            if source and os.path.isfile(source):
                sources.add(source)
            # The system's files (the C runtime's start files, libgcc), named by absolute paths,
            # stay where the linker puts them.
            if input_file.startswith("/"):
                continue
            pattern = (file_pattern(input_file) + "(.text)" if name == ".text"
                       else "*(" + name + ")")
            if pattern not in patterns and pattern not in files + names:
                (files if name == ".text" else names).append(pattern)
        # Each start's code after the code of the starts before it.
        patterns += files + names
        # Under valgrind on a busy machine a later start can paint before its own views come:
        # said here, so that a remake which gathered none of their code is seen and run again.
        print(f"startup_text_order.py: {profile} adds {len(files) + len(names)} code sections",
              file=sys.stderr)
    print("/* Made by scripts/startup-order.sh: the code a start runs, gathered at the head of the")
    print("   executable's text, and the read-only data it reads, in one place after .rodata. */")
    print("SECTIONS\n{\n  .text.startup_order :\n  {")
    for pattern in patterns:
        print("    " + pattern)
    print("  }\n}\nINSERT BEFORE .text;")
    if args.data_trace:
        # Read from the output .rodata on: the data already ordered follows it there.
        data_map = args.data_map or args.link_map
        data = input_sections(data_map, ".rodata")
        tables = input_sections(data_map, ".data.rel.ro")
        kept = kept_data_order(args.data_kept) if args.data_kept else []
        traces = [(args.data_trace, args.data_mappings)] + [(t[1], t[2]) for t in args.then]
        tiers, gathered, ran = [], set(), set()
        for (trace, mappings), used in zip(traces, ran_sections):
            base = load_base(mappings, args.data_binary or args.binary)
            addresses = data_addresses(trace, base)
            ran |= {sections[i][3] for i in used} | files_of_read_tables(tables, addresses)
            wanted = [i for i in data_to_gather(data, sections_holding(data, addresses), ran)
                      if i not in gathered]
            gathered |= set(wanted)
            tier_kept = still_needed([p for p in kept if not any(p in k for _, k in tiers)],
                                     data, wanted)
            tiers.append((wanted, tier_kept))
        print_data_order(data, tiers)
    if args.sources_list:
        write_sources(args.sources_list, sources)


if __name__ == "__main__":
    main()
