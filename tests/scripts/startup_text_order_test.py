#!/usr/bin/env python3
"""The data order that scripts/startup_text_order.py writes, from a small link map, trace and
order: what the start read for its own file is gathered, what the previous order gathered stays
while the start reads it, reads its strings in another gathered section's or runs its file's code
(merged strings and constants), and a regeneration from its own output is the same order."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "startup_text_order.py")

# Two libraries' read-only data, part of it already in the gathered section, as ld maps it.
LINK_MAP = """\
.text           0x0000000000001000      0x300
 .text          0x0000000000001000      0x100 src/main/CMakeFiles/velmo.dir/main.cpp.o
 .text          0x0000000000001100      0x100 src/lib/libvelmo_lib.a(i18n.cpp.o)
 .text          0x0000000000001200      0x100 src/ui/libvelmo_lib.a(icons.cpp.o)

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
.rodata.startup_order
                0x0000000000010200       0x60
 *libvelmo_lib.a:theme.cpp.o(.rodata.str1.1)
 .rodata.str1.1
                0x0000000000010200       0x20 src/ui/libvelmo_lib.a(theme.cpp.o)
                                         0x28 (size before relaxing)
 *libvelmo_lib.a:icons.cpp.o(.rodata.cst*)
 .rodata.cst16  0x0000000000010220       0x40 src/ui/libvelmo_lib.a(icons.cpp.o)

.eh_frame_hdr   0x0000000000010260       0x10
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

# A start that ran main.cpp's code and i18n's, as callgrind shows it.
PROFILE = "ob=(1) /tmp/velmo\n0x1010 1\n0x1110 1\n"

BASE = 0x555500000000
# Reads of main.cpp's strings, i18n's, the C runtime's and log.cpp's, whose first bytes share
# 16 bytes with main.cpp's last, as lackey shows them.
TRACE = [BASE + 0x10010, BASE + 0x10094, BASE + 0x10000, BASE + 0x1005C]
SMAPS = (f"{BASE:x}-{BASE + 0x20000:x} r--p 00000000 08:01 42 /tmp/velmo\n"
         "Rss:                   8 kB\n")


def data_block(order):
    """The patterns of the order's gathered data block, in order."""
    lines = order.split(".rodata.startup_order :", 1)[1].split("}", 1)[0].splitlines()
    return [line.strip() for line in lines if line.startswith("    ")]


class DataOrder(unittest.TestCase):
    def regenerate(self, folder, previous, trace=TRACE, profile=PROFILE):
        paths = {}
        for name, text in [("profile", profile), ("map", LINK_MAP), ("order.ld", previous),
                           ("trace", "".join(f"{a:x}\n" for a in trace)),
                           ("smaps", SMAPS)]:
            paths[name] = os.path.join(folder, name)
            with open(paths[name], "w") as out:
                out.write(text)
        run = subprocess.run(
            [sys.executable, SCRIPT, paths["profile"], paths["map"], "velmo",
             "--data-trace", paths["trace"], "--data-mappings", paths["smaps"],
             "--data-kept", paths["order.ld"]],
            capture_output=True, text=True, cwd=folder)
        self.assertEqual(run.returncode, 0, run.stderr)
        return run.stdout

    def test_keeps_what_the_start_still_reads_and_adds_what_it_read(self):
        with tempfile.TemporaryDirectory() as folder:
            order = self.regenerate(folder, PREVIOUS_ORDER)
        # The icons' data, linked but no longer read, leaves with the dropped file and section.
        self.assertEqual(data_block(order), [
            "*libvelmo_lib.a:theme.cpp.o(.rodata.str1.1)",
            "*velmo.dir/main.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:log.cpp.o(.rodata)",
            "*libvelmo_lib.a:i18n.cpp.o(.rodata.str1.8)",
        ])
        self.assertTrue(order.rstrip().endswith("INSERT AFTER .rodata;"))

    def test_keeps_merged_data_of_files_that_ran_and_gathers_no_copy_of_others(self):
        # The icons' code ran, so their constants stay, read or not: whether the start reads
        # their copy or another file's equal one changes with the order. The start read a
        # constant of format.cpp's, whose code did not run: that is only the copy the linker
        # kept of one another file reads, and it stays where it is.
        with tempfile.TemporaryDirectory() as folder:
            order = self.regenerate(folder, PREVIOUS_ORDER, TRACE + [BASE + 0x10100],
                                    PROFILE + "0x1210 1\n")
        self.assertEqual(data_block(order), [
            "*libvelmo_lib.a:theme.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:icons.cpp.o(.rodata.cst*)",
            "*velmo.dir/main.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:log.cpp.o(.rodata)",
            "*libvelmo_lib.a:i18n.cpp.o(.rodata.str1.8)",
        ])

    def test_a_regeneration_from_its_own_order_is_the_same(self):
        with tempfile.TemporaryDirectory() as folder:
            first = self.regenerate(folder, PREVIOUS_ORDER)
            second = self.regenerate(folder, first)
            third = self.regenerate(folder, second)
        self.assertEqual(second, first)
        self.assertEqual(third, first)


if __name__ == "__main__":
    unittest.main()
