#!/usr/bin/env python3
"""Writes the seeds of the fuzzers that take scripts or prefixed files
(maint_fuzz, rebuild_fuzz, group_fuzz, big_fuzz) into tests/fuzz/seeds/,
built from the fixtures. Run from the repository's top directory."""
import os
import struct

FIX = "tests/fixtures"
SEEDS = "tests/fuzz/seeds"


def fixture(name):
    with open(os.path.join(FIX, name), "rb") as f:
        return f.read()


def write(target, name, data):
    d = os.path.join(SEEDS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def change(recno, field, value):
    return bytes([recno, field]) + value.ljust(4, b" ")[:4]


# Key maintenance: NTX (0) and CDX (1), edits, appends and a deletion mark.
for config in (0, 1):
    edits = [change(3, 0, b"Aard"), change(3, 1, b"ZURI"), change(10, 3, b"9999"), change(0, 0, b"Newc"),
             change(0, 1, b"BERN"), change(7, 0, b"*   ")]
    write("maint_fuzz", "edits%d" % config, bytes([config]) + b"".join(edits))
    write("maint_fuzz", "same%d" % config, bytes([config]) + change(5, 0, b"Aa") * 20)
    write("maint_fuzz", "dates%d" % config, bytes([config]) + change(2, 4, b"2031") + change(4, 4, b"    "))
    # Memo texts (field 7, NOTES) and the two passes of key maintenance.
    write("maint_fuzz", "memos%d" % config, bytes([config]) + change(3, 6, b"\x40x") + change(3, 6, b"\xffy") + change(0, 6, b"\x02z"))
    write("maint_fuzz", "appends%d" % config, bytes([config]) + b"".join(change(0, i % 3, b"N%03d" % i) for i in range(48)))
    write("maint_fuzz", "users%d" % config, bytes([config]) + change(3, 0, b"Aard") + change(0x40 | 3, 0, b"Bee ")
          + change(0x40 | 0, 1, b"OSLO") + change(5, 0, b"Cat ") + change(0x40 | 5, 3, b"1234"))
    write("maint_fuzz", "passes%d" % config, bytes([config]) + change(0xC0 | 3, 0, b"Aard") + change(0xC0 | 9, 1, b"ZURI"))

# Rebuilds: NTX files (0), CDX files (odd; bits choose the added tag).
for name in ("CUSTNAME.NTX", "CUSTAMT.NTX", "CUSTDUE.NTX", "CUSTDTN.NTX", "CUSTUCIT.NTX"):
    write("rebuild_fuzz", name, b"\x00" + fixture(name))
cdx = fixture("FOXCUST.CDX")
for choice in (0x01, 0x03, 0x0F, 0x37):
    write("rebuild_fuzz", "FOXCUST.CDX.%02x" % choice, bytes([choice]) + cdx)
write("rebuild_fuzz", "dirkey11.CDX", b"\x03" + cdx[:12] + b"\x0b" + cdx[13:])
write("rebuild_fuzz", "cut.CDX", b"\x01" + cdx[:-100])
write("rebuild_fuzz", "stopped.CDX", b"\x41" + cdx)
write("rebuild_fuzz", "stopped.NTX", b"\x80" + fixture("CUSTCITY.NTX"))
ntx = fixture("CUSTNAME.NTX")
write("rebuild_fuzz", "keylen0.NTX", b"\x00" + ntx[:14] + b"\x00\x00" + ntx[16:])


def group(*names):
    out = struct.pack("<H", len(names))
    for n in names:
        out += struct.pack("<H", len(n)) + n
    return out


write("group_fuzz", "two", group(b"CUSTNAME.NTX", b"custcity.ntx"))
write("group_fuzz", "three", group(b"CUSTAMT.NTX", b"CUSTNAME.NTX", b"CUSTCITY.NTX"))
write("group_fuzz", "twice", group(b"CUSTNAME.NTX", b"CUSTNAME.NTX"))
write("group_fuzz", "refused", group(b"CUSTNAME.NTX", b"CUSTA30.NTX"))
write("group_fuzz", "missing", group(b"NONE.NTX"))

# Three-level trees: the file (0 BIGCODE.NTX, 1 BIGVAL.NTX, 2 FOXBIG.CDX;
# bit 2 rebuilds), record writes, patches.
for choice, writes in ((0, 20), (1, 12), (2, 20), (4, 3), (6, 5), (0x48, 2), (0xF9, 0), (0x92, 4), (0x0C, 1), (0x14, 1), (0x1C, 0)):
    write("big_fuzz", "plain%d" % choice, bytes([choice, writes]))
write("big_fuzz", "patched0", bytes([0, 4]) + struct.pack("<I", 1030)[:3] + b"\x01\x7f")
write("big_fuzz", "patched2", bytes([2, 4]) + struct.pack("<I", 1536 + 2)[:3] + b"\x01\x05")
