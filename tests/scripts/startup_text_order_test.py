#!/usr/bin/env python3
"""The data order that scripts/startup_text_order.py writes, from a small link map, trace and
order: the plain data the start read and the merged strings and constants of the files whose code
ran are gathered, what the previous order gathered stays in its place only while it is gathered
again, and remakes settle even where the linker's kept copy of equal constants moves with the
order."""

import fnmatch
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "startup_text_order.py")

# Two libraries' read-only data, part of it already in the gathered section, as ld maps it.
LINK_MAP = """\
.text           0x0000000000001000      0x400
 .text          0x0000000000001000      0x100 src/main/CMakeFiles/velmo.dir/main.cpp.o
 .text          0x0000000000001100      0x100 src/lib/libvelmo_lib.a(i18n.cpp.o)
 .text          0x0000000000001200      0x100 src/ui/libvelmo_lib.a(icons.cpp.o)
 .text          0x0000000000001300      0x100 src/ui/libvelmo_lib.a(theme.cpp.o)

.rodata         0x0000000000010000      0x200
 *(.rodata .rodata.* .gnu.linkonce.r.*)
 .rodata.cst4   0x0000000000010000        0x4 /usr/lib/x86_64-linux-gnu/Scrt1.o
 *fill*         0x0000000000010004        0xc 
 .rodata.str1.1
                0x0000000000010010       0x48 src/main/CMakeFiles/velmo.dir/main.cpp.o
 .rodata        0x0000000000010058       0x28 src/lib/libvelmo_lib.a(log.cpp.o)
 .rodata.str1.8
                0x0000000000010080       0x80 src/lib/libvelmo_lib.a(i18n.cpp.o)
 .rodata.cst16  0x0000000000010100       0x10 src/lib/libvelmo_lib.a(format.cpp.o)
 .rodata.str1.1
                0x0000000000010110       0x30 src/ui/libvelmo_lib.a(keys.cpp.o)
 .rodata.str1.1
                0x0000000000010140       0x20 src/ui/libvelmo_lib.a(view.cpp.o)
.rodata.startup_order
                0x0000000000010200       0x60
 *libvelmo_lib.a:theme.cpp.o(.rodata.str1.1)
 .rodata.str1.1
                0x0000000000010200       0x20 src/ui/libvelmo_lib.a(theme.cpp.o)
                                         0x28 (size before relaxing)
 *libvelmo_lib.a:icons.cpp.o(.rodata.cst*)
 .rodata.cst16  0x0000000000010220       0x40 src/ui/libvelmo_lib.a(icons.cpp.o)

.eh_frame_hdr   0x0000000000010260       0x10

.data.rel.ro    0x0000000000020000       0x40
 .data.rel.ro.local
                0x0000000000020000       0x20 src/ui/libvelmo_lib.a(keys.cpp.o)
 .data.rel.ro._ZTVN5velmo4ViewE
                0x0000000000020020       0x20 src/ui/libvelmo_lib.a(view.cpp.o)
.dynamic        0x0000000000020040       0x10
"""

# The order the start ran with: two of its sections are in the map, one by a glob, the other with
# strings merged into an earlier gathered section's; the others name a file the build dropped and
# a section its file no longer has.
PREVIOUS_ORDER = """\
SECTIONS
{
  .text.startup_order :
  {
  }
}
INSERT BEFORE .text;
SECTIONS
{
  .rodata.startup_order :
  {
    *libvelmo_lib.a:theme.cpp.o(.rodata.str1.1)
    *libvelmo_gone.a:gone.cpp.o(.rodata.str1.1)
    *libvelmo_lib.a:icons.cpp.o(.rodata.cst*)
    *libvelmo_lib.a:theme.cpp.o(.rodata.cst8)
  }
}
INSERT AFTER .rodata;
"""

# A start that ran main.cpp's code and i18n's, as callgrind shows it; the theme's and the icons'.
PROFILE = "ob=(1) /tmp/velmo\n0x1010 1\n0x1110 1\n"
THEME_RAN, ICONS_RAN = "0x1310 1\n", "0x1210 1\n"

BASE = 0x555500000000
# Reads of main.cpp's strings, i18n's, the C runtime's and log.cpp's, whose first bytes share
# 16 bytes with main.cpp's last, as lackey shows them.
TRACE = [BASE + 0x10010, BASE + 0x10094, BASE + 0x10000, BASE + 0x1005C]
SMAPS = (f"{BASE:x}-{BASE + 0x30000:x} r--p 00000000 08:01 42 /tmp/velmo\n"
         "Rss:                   8 kB\n")


def data_block(order):
    """The patterns of the order's gathered data block, in order."""
    lines = order.split(".rodata.startup_order :", 1)[1].split("}", 1)[0].splitlines()
    return [line.strip() for line in lines if line.startswith("    ")]


class DataOrder(unittest.TestCase):
    def run_script(self, folder, files, options):
        """Writes `files` (name, text) in `folder` and runs the script on the profile, the map
        and the trace among them, with `options` naming the others by `{name}`."""
        paths = {}
        for name, text in files:
            paths[name] = os.path.join(folder, name)
            with open(paths[name], "w") as out:
                out.write(text)
        run = subprocess.run(
            [sys.executable, SCRIPT, paths["profile"], paths["map"], "velmo",
             "--data-trace", paths["trace"], "--data-mappings", paths["smaps"]]
            + [option.format(**paths) for option in options],
            capture_output=True, text=True, cwd=folder)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def regenerate(self, folder, previous, trace=TRACE, profile=PROFILE):
        return self.run_script(folder, [
            ("profile", profile), ("map", LINK_MAP), ("order", previous),
            ("trace", "".join(f"{a:x}\n" for a in trace)), ("smaps", SMAPS)],
            ["--data-kept", "{order}"])

    def test_keeps_what_the_start_still_reads_and_adds_what_it_read(self):
        with tempfile.TemporaryDirectory() as folder:
            order = self.regenerate(folder, PREVIOUS_ORDER, profile=PROFILE + THEME_RAN)
        # The icons' constants, whose code no longer ran, leave with the dropped file and section.
        self.assertEqual(data_block(order), [
            "*libvelmo_lib.a:theme.cpp.o(.rodata.str1.1)",
            "*velmo.dir/main.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:log.cpp.o(.rodata)",
            "*libvelmo_lib.a:i18n.cpp.o(.rodata.str1.8)",
        ])
        self.assertTrue(order.rstrip().endswith("INSERT AFTER .rodata;"))

    def test_keeps_merged_data_of_files_that_ran_and_gathers_no_copy_of_others(self):
        # The icons' code ran, so their constants stay, read or not: whether the start reads
        # their copy or another file's equal one changes with the order. The theme's code did not
        # run: its strings leave, although the previous order gathered them. The start read a
        # constant of format.cpp's, whose code did not run: that is only the copy the linker
        # kept of one another file reads, and it stays where it is.
        with tempfile.TemporaryDirectory() as folder:
            order = self.regenerate(folder, PREVIOUS_ORDER, TRACE + [BASE + 0x10100],
                                    PROFILE + ICONS_RAN)
        self.assertEqual(data_block(order), [
            "*libvelmo_lib.a:icons.cpp.o(.rodata.cst*)",
            "*velmo.dir/main.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:log.cpp.o(.rodata)",
            "*libvelmo_lib.a:i18n.cpp.o(.rodata.str1.8)",
        ])

    def test_gathers_the_strings_of_a_file_of_tables_the_start_read(self):
        # keys.cpp holds a table of names and no code: the start read the table, so it reads the
        # names it points at. Reading view.cpp's vtable is no read of its strings.
        with tempfile.TemporaryDirectory() as folder:
            order = self.regenerate(folder, PREVIOUS_ORDER,
                                    TRACE + [BASE + 0x20008, BASE + 0x20028])
        self.assertEqual(data_block(order), [
            "*velmo.dir/main.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:log.cpp.o(.rodata)",
            "*libvelmo_lib.a:i18n.cpp.o(.rodata.str1.8)",
            "*libvelmo_lib.a:keys.cpp.o(.rodata.str1.1)",
        ])

    def test_a_regeneration_from_its_own_order_is_the_same(self):
        with tempfile.TemporaryDirectory() as folder:
            first = self.regenerate(folder, PREVIOUS_ORDER)
            second = self.regenerate(folder, first)
            third = self.regenerate(folder, second)
        self.assertEqual(second, first)
        self.assertEqual(third, first)

    def test_remakes_settle_when_the_kept_copy_of_a_constant_moves_with_the_order(self):
        # Each remake links with the order the one before wrote, as a rebuild does, and traces
        # that link's start: the first copy of an equal constant in the reader's output section
        # is the one read, so gathering a copy sends the next read to the next file's.
        with tempfile.TemporaryDirectory() as folder:
            order = self.regenerate_linked(folder, EMPTY_ORDER)
            first = data_block(order)
            for _ in range(3):
                order = self.regenerate_linked(folder, order)
                self.assertEqual(data_block(order), first)
        # The constants of every file that ran and the plain data read; never.cpp's code did not
        # run, so its copy stays where the linker put it.
        self.assertEqual(first, [
            "*velmo.dir/main.cpp.o(.rodata)",
            "*libvelmo_lib.a:one.cpp.o(.rodata.cst8)",
            "*libvelmo_lib.a:two.cpp.o(.rodata.cst8)",
            "*libvelmo_lib.a:three.cpp.o(.rodata.cst8)",
        ])

    def test_a_second_start_adds_only_what_the_first_did_not_run_after_all_of_the_first(self):
        # The first start runs main.cpp and i18n's code; the second also the theme's, reads
        # main.cpp's strings and log.cpp's data as the first did, and keys.cpp's table of names.
        with tempfile.TemporaryDirectory() as folder:
            order = self.run_script(folder, [
                ("profile", PROFILE), ("then_profile", PROFILE + THEME_RAN), ("map", LINK_MAP),
                ("trace", "".join(f"{a:x}\n" for a in TRACE)),
                ("then_trace", "".join(f"{a:x}\n" for a in TRACE + [BASE + 0x20008])),
                ("smaps", SMAPS)],
                ["--then", "{then_profile}", "{then_trace}", "{smaps}"])
        code = order.split(".text.startup_order :", 1)[1].split("}", 1)[0].split()
        self.assertEqual(code[1:], [
            "*velmo.dir/main.cpp.o(.text)",
            "*libvelmo_lib.a:i18n.cpp.o(.text)",
            "*libvelmo_lib.a:theme.cpp.o(.text)",
        ])
        self.assertEqual(data_block(order), [
            "*velmo.dir/main.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:log.cpp.o(.rodata)",
            "*libvelmo_lib.a:i18n.cpp.o(.rodata.str1.8)",
            "*libvelmo_lib.a:keys.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:theme.cpp.o(.rodata.str1.1)",
        ])

    def regenerate_linked(self, folder, previous):
        link_map, trace = link(data_block(previous))
        return self.run_script(folder, [
            ("profile", CHAIN_PROFILE), ("map", link_map), ("order", previous),
            ("trace", "".join(f"{BASE + a:x}\n" for a in trace)), ("smaps", SMAPS)],
            ["--data-kept", "{order}"])


EMPTY_ORDER = PREVIOUS_ORDER.split(".rodata.startup_order :")[0] + \
    ".rodata.startup_order :\n  {\n  }\n}\nINSERT AFTER .rodata;\n"

# In link order: each file's 8-byte constants, the ones its code reads, and whether it ran. The
# constant 7 is in three files that ran, of which only three.cpp reads it, and in one that did not.
CHAIN = [
    ("src/main/CMakeFiles/velmo.dir/main.cpp.o", None, [], True),
    ("src/lib/libvelmo_lib.a(one.cpp.o)", [7], [], True),
    ("src/lib/libvelmo_lib.a(two.cpp.o)", [7, 8], [8], True),
    ("src/lib/libvelmo_lib.a(three.cpp.o)", [7], [7], True),
    ("src/db/libvelmo_db.a(never.cpp.o)", [7], [], False),
]
CHAIN_TEXT = [f for f, _, _, ran in CHAIN if ran]
CHAIN_PROFILE = "ob=(1) /tmp/velmo\n" + "".join(
    f"0x{0x1000 + 0x100 * i + 0x10:x} 1\n" for i in range(len(CHAIN_TEXT)))


def link(patterns):
    """The link map and the start's data trace of CHAIN linked in `patterns`' order, as ld keeps
    one copy of equal constants in each output section."""
    def name(input_file, section):
        m = re.match(r"^(.*)\((.*)\)$", input_file)
        return (m.group(1) + ":" + m.group(2) if m else input_file) + "(" + section + ")"

    sections = [(f, ".rodata" if constants is None else ".rodata.cst8", constants, reads)
                for f, constants, reads, _ in CHAIN]
    gathered = []
    for pattern in patterns:
        gathered += [s for s in sections
                     if s not in gathered and fnmatch.fnmatchcase(name(s[0], s[1]), pattern)]
    outputs = [(".rodata", 0x10000, [s for s in sections if s not in gathered]),
               (".rodata.startup_order", 0x20000, gathered)]
    lines = [".text           0x0000000000001000      0x%x" % (0x100 * len(CHAIN_TEXT))]
    lines += [" .text          0x%016x      0x100 %s" % (0x1000 + 0x100 * i, f)
              for i, f in enumerate(CHAIN_TEXT)]
    lines.append("")
    trace = []
    for output, address, members in outputs:
        lines.append("%-15s 0x%016x      0x100" % (output, address))
        kept, placed = {}, []
        for input_file, section, constants, reads in members:
            start = address
            if constants is None:
                address += 0x20
                trace.append(start)
            else:
                for constant in constants:
                    if constant not in kept:
                        kept[constant] = address
                        address += 8
            placed.append((input_file, section, start, address - start, constants, reads))
            lines.append(" %-14s 0x%016x %#10x %s" % (section, start, address - start, input_file))
            if constants and address - start < 8 * len(constants):
                lines.append("%41s (size before relaxing)" % hex(8 * len(constants)))
        trace += [kept[c] for _, _, _, _, _, reads in placed for c in reads]
    lines.append(".eh_frame_hdr   0x0000000000030000      0x10")
    return "\n".join(lines) + "\n", trace


if __name__ == "__main__":
    unittest.main()
