#!/usr/bin/env python3
"""The data order that scripts/startup_text_order.py writes, from a small link map, trace and
order: what the start read is gathered, what the previous order gathered stays while the start
reads it or reads its strings in another gathered section's, and a regeneration from its own
output is the same order."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "startup_text_order.py")

# Two libraries' read-only data, part of it already in the gathered section, as ld maps it.
LINK_MAP = """\
.text           0x0000000000001000      0x100
 .text          0x0000000000001000      0x100 src/main/CMakeFiles/velmo.dir/main.cpp.o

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
    def regenerate(self, folder, previous, trace=TRACE):
        paths = {}
        for name, text in [("profile", ""), ("map", LINK_MAP), ("order.ld", previous),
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

    def test_keeps_merged_constants_while_the_start_reads_their_kind_elsewhere(self):
        # The start read a 16-byte constant of format.cpp's, outside the gathered block: that
        # copy may be the one the linker kept for a reader whose own section is gathered, so the
        # gathered constants of that kind stay while format.cpp's joins them.
        with tempfile.TemporaryDirectory() as folder:
            order = self.regenerate(folder, PREVIOUS_ORDER, TRACE + [BASE + 0x10100])
        self.assertEqual(data_block(order), [
            "*libvelmo_lib.a:theme.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:icons.cpp.o(.rodata.cst*)",
            "*velmo.dir/main.cpp.o(.rodata.str1.1)",
            "*libvelmo_lib.a:log.cpp.o(.rodata)",
            "*libvelmo_lib.a:i18n.cpp.o(.rodata.str1.8)",
            "*libvelmo_lib.a:format.cpp.o(.rodata.cst16)",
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
