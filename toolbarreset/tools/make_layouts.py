#!/usr/bin/env python3
"""Writes the two built-in Word command-bar layouts of the toolbar reset.

Both layouts share one body; they differ only in the placement triple
(row, offset, indent) of the first eight bar records. Output is the same on
every run, so the committed files can always be checked against this script.

Usage: make_layouts.py OUTPUT_DIR
"""

import struct
import sys
from pathlib import Path

SIZE = 6012
HEADER = bytes.fromhex("48000000 55010000 30000000 0201 FFFF 09000000".replace(" ", ""))
RECORD = 20
TRIPLE_AT = 8  # the placement triple sits at this offset inside a bar record

# Placement triples of the eight bar records: four docked bars, then four more.
PLACEMENTS = {
    "Toolbars": [(-5, 0, -3)] * 4 + [(-6, 1024, -3)] * 4,
    "WordMail": [(24, 733, 50)] * 4 + [(24, 1102, 50)] * 4,
}

BARS = [
    "Standard", "Formatting", "Tables and Borders", "Drawing",
    "Reviewing", "Web", "Mail Merge", "Outlining",
]


def bar_record(index, triple):
    rec = struct.pack("<HHI", index + 1, 0x0001, 0x00000003)
    rec += struct.pack("<hhh", *triple)
    rec += struct.pack("<HI", 0x0000, 0x0000FFFF - index)
    assert len(rec) == RECORD
    return rec


def body():
    # Bar names, then control entries (command id, flags, bar, width) drawn
    # from a fixed linear congruential sequence, then zero padding.
    out = bytearray()
    for i, name in enumerate(BARS):
        encoded = name.encode("utf-16-le")
        out += struct.pack("<HH", i + 1, len(name)) + encoded
    state = 0x2F6B
    while len(out) + 12 <= SIZE - RECORD * len(BARS) - len(HEADER) - 64:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        command = 1 + (state >> 16) % 3000
        bar = 1 + (state >> 8) % len(BARS)
        out += struct.pack("<HHII", command, 0x0100 | (state & 0x0F), bar, 23 + (state >> 4) % 100)
    return bytes(out)


def layout(kind):
    data = HEADER
    for i, triple in enumerate(PLACEMENTS[kind]):
        data += bar_record(i, triple)
    data += body()
    data += bytes(SIZE - len(data))
    assert len(data) == SIZE
    return data


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "WordLayoutToolbars.bin").write_bytes(layout("Toolbars"))
    (out / "WordLayoutWordMail.bin").write_bytes(layout("WordMail"))


if __name__ == "__main__":
    main()
