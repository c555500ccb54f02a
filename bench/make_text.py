#!/usr/bin/env python3
"""Writes a generated regulation text for the benchmarks: sections of twelve
body lines each, up to the size asked for, then one last section.

    make_text.py PATH SIZE_MB

PATH.last then holds the number of the last section."""
import sys

path, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
body = ("(a) An amateur station must transmit its assigned call sign on its "
        "transmitting channel.\r\n")
with open(path, "wb") as out:
    written, n = 0, 1
    while written < size:
        block = (f"97.{n} Section number {n}.\r\n\r\n" + body * 12 + "\r\n").encode()
        out.write(block)
        written += len(block)
        n += 1
    out.write(f"97.{n} The last section.\r\n".encode() + body.encode())
print(n, file=open(path + ".last", "w"))
