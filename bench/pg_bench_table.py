#!/usr/bin/env python3
"""Writes the export benchmark's table: NAME C(20), CITY C(15), AMOUNT
N(12,2), QTY N(6,0), DUE D, PAID L and NOTES M (a DBT memo on every fourth
record), random but the same every run; text in Windows-1252 with accented
letters, one record in fifty deleted.

    pg_bench_table.py PATH.DBF RECORDS
"""
import random
import struct
import sys

FIELDS = [("NAME", "C", 20, 0), ("CITY", "C", 15, 0), ("AMOUNT", "N", 12, 2), ("QTY", "N", 6, 0),
          ("DUE", "D", 8, 0), ("PAID", "L", 1, 0), ("NOTES", "M", 10, 0)]
SURNAMES = ["Müller", "Smith", "García", "Dubois", "Øster", "O'Brien", "Nuñez", "Straße", "Łoś", "Jones"]
CITIES = ["Zürich", "Rome", "Köln", "São Paulo", "Reykjavík", "Lyon", "Kraków", "Oslo"]


def cp1252(text):
    return text.encode("cp1252", errors="replace")


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(2027)
    record_length = 1 + sum(f[2] for f in FIELDS)
    header_length = 32 + 32 * len(FIELDS) + 1
    memo_path = path[:-4] + ".DBT"
    with open(path, "wb") as dbf, open(memo_path, "wb") as dbt:
        header = struct.pack("<B3BIHH20x", 0x83, 127, 1, 3, count, header_length, record_length)
        dbf.write(header)
        for name, kind, length, decimals in FIELDS:
            dbf.write(struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), length, decimals))
        dbf.write(b"\r")
        dbt.write(struct.pack("<I508x", 0))  # next free block, written at the end
        next_block = 1
        out = []
        for r in range(1, count + 1):
            name = cp1252(f"{rng.choice(SURNAMES)} {rng.randrange(100000)}")[:20]
            city = cp1252(rng.choice(CITIES))[:15]
            amount = b"" if rng.randrange(20) == 0 else f"{rng.randrange(-100000000, 100000000) / 100:.2f}".encode()
            qty = f"{rng.randrange(-99999, 999999)}".encode()
            due = b"" if rng.randrange(20) == 0 else f"{rng.randrange(1900, 2100):04d}{rng.randrange(1, 13):02d}{rng.randrange(1, 29):02d}".encode()
            paid = rng.choice(b"TFYN ?")
            memo = b""
            if r % 4 == 0:
                text = cp1252(f"Record {r}: {rng.choice(SURNAMES)} from {rng.choice(CITIES)}\r\nTab\there, a backslash \\ and more. " * rng.randrange(1, 4))
                block = next_block
                data = text + b"\x1a\x1a"  # dBASE III ends a memo with two; readers stop at the first
                blocks = (len(data) + 511) // 512
                dbt.write(data + b"\0" * (blocks * 512 - len(data)))
                next_block += blocks
                memo = str(block).encode()
            deleted = b"*" if rng.randrange(50) == 0 else b" "
            out.append(deleted + name.ljust(20) + city.ljust(15) + amount.rjust(12) + qty.rjust(6) + due.ljust(8)
                       + bytes([paid]) + memo.rjust(10))
            if len(out) == 10000:
                dbf.write(b"".join(out))
                out = []
        dbf.write(b"".join(out) + b"\x1a")
        dbt.seek(0)
        dbt.write(struct.pack("<I", next_block))


if __name__ == "__main__":
    main()
