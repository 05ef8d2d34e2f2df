#!/usr/bin/env python3
# Writes common/casefold_table.inc: the simple case folding of the Basic Multilingual Plane, as
# pairs (code point, folded code point) sorted by code point. Names on Windows volumes and Wine
# drives are compared one UTF-16 unit at a time, so characters beyond 16 bits keep their case.
import sys, unicodedata

pairs = []
for cp in range(0x10000):
    if 0xD800 <= cp <= 0xDFFF:
        continue
    c = chr(cp)
    up = c.upper()
    if len(up) != 1:
        up = c
    low = up.lower()
    if len(low) != 1 or ord(low) > 0xFFFF or low.upper() != up:
        low = c.lower() if len(c.lower()) == 1 else c
    if low != c:
        pairs.append((cp, ord(low)))
out = sys.stdout if len(sys.argv) < 2 else open(sys.argv[1], "w")
out.write("// Made by scripts/make-casefold.py from Unicode %s; do not edit.\n" % unicodedata.unidata_version)
for i in range(0, len(pairs), 6):
    out.write(" ".join("{0x%04X, 0x%04X}," % p for p in pairs[i:i + 6]) + "\n")
