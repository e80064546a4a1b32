#!/usr/bin/python3
"""Checks a subset font program against its source with fontTools.

  check_subset.py SUBSET SOURCE simple|cid USED_FILE

USED_FILE holds one item per line: for the simple form the used characters
(hex code points), for the composite form the used glyph ids (decimal),
optionally followed by characters ("u+HEX") the source maps to them.
Prints OK, or the faults found and exits 1.
"""
import struct
import sys

from fontTools.ttLib import TTFont

faults = []


def fault(msg):
    faults.append(msg)


def checksum(data):
    data = data + b"\0" * ((4 - len(data) % 4) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def check_directory(raw):
    version, num, search, selector, shift = struct.unpack(">IHHHH", raw[:12])
    if version != 0x00010000:
        fault("sfnt version %08x" % version)
    p = 1
    while p * 2 <= num:
        p *= 2
    if (search, selector, shift) != (16 * p, p.bit_length() - 1, 16 * num - 16 * p):
        fault("binary search fields %d %d %d for %d tables" % (search, selector, shift, num))
    tags = []
    for i in range(num):
        tag, csum, off, length = struct.unpack(">4sIII", raw[12 + 16 * i:28 + 16 * i])
        tags.append(tag)
        if off % 4:
            fault("%s at unaligned offset %d" % (tag, off))
        if off + length > len(raw):
            fault("%s past the end" % tag)
        data = raw[off:off + length]
        if tag == b"head":
            data = data[:8] + b"\0\0\0\0" + data[12:]
        if checksum(data) != csum:
            fault("%s checksum %08x, recorded %08x" % (tag, checksum(data), csum))
    if tags != sorted(tags):
        fault("directory not in tag order")
    if checksum(raw) != 0xB1B0AFBA:
        fault("whole-font checksum %08x" % checksum(raw))
    return num


def outline(font, gid):
    glyf = font["glyf"]
    g = glyf[font.getGlyphName(gid)]
    if g.numberOfContours == 0:
        return ([], [])
    coords, ends, flags = g.getCoordinates(glyf)
    return (list(coords), list(ends), [f & 1 for f in flags])


def advance(font, gid):
    return font["hmtx"][font.getGlyphName(gid)][0]


def main():
    sub_path, src_path, form, used_path = sys.argv[1:5]
    raw = open(sub_path, "rb").read()
    num_tables = check_directory(raw)
    sub = TTFont(sub_path)
    src = TTFont(src_path)
    for tag in sub.keys():
        if tag != "GlyphOrder":
            sub[tag]  # decompiles; raises on malformed data
    n = sub["maxp"].numGlyphs
    glyf_len = len(sub.reader["glyf"])
    loca = list(sub["loca"].locations)
    if len(loca) != n + 1 or any(b < a for a, b in zip(loca, loca[1:])) or loca[-1] != glyf_len:
        fault("loca does not fit glyf")
    if sub["hhea"].numberOfHMetrics > n:
        fault("more metrics than glyphs")
    glyf = sub["glyf"]
    for gid in range(n):
        g = glyf[sub.getGlyphName(gid)]
        if g.isComposite():
            for c in g.components:
                if sub.getGlyphID(c.glyphName) >= n:
                    fault("glyph %d has component %s outside the font" % (gid, c.glyphName))

    lines = [l.split() for l in open(used_path) if l.strip()]
    if form == "simple":
        cmap = sub["cmap"].getcmap(3, 1).cmap
        mac = sub["cmap"].getcmap(1, 0).cmap
        src_cmap = src.getBestCmap()
        for (hexcode,) in lines:
            u = int(hexcode, 16)
            if u not in cmap:
                fault("U+%04X not mapped" % u)
                continue
            sg, og = sub.getGlyphID(cmap[u]), src.getGlyphID(src_cmap.get(u, ".notdef"))
            if u == 32:
                continue
            if outline(sub, sg) != outline(src, og):
                fault("outline of U+%04X differs" % u)
            if advance(sub, sg) != advance(src, og):
                fault("advance of U+%04X differs" % u)
            try:
                byte = chr(u).encode("cp1252")[0]
            except UnicodeEncodeError:
                byte = None
            if byte is not None and sg <= 255 and sub.getGlyphID(mac.get(byte, ".notdef")) != sg:
                fault("byte %02X of U+%04X not mapped in the (1,0) table" % (byte, u))
    else:
        kept = set()
        cmap = sub.getBestCmap()
        src_cmap = src.getBestCmap()
        for item in lines:
            gid = int(item[0])
            kept.add(gid)
            if outline(sub, gid) != outline(src, gid):
                fault("outline of glyph %d differs" % gid)
            if advance(sub, gid) != advance(src, gid):
                fault("advance of glyph %d differs" % gid)
            for ch in item[1:]:
                u = int(ch[2:], 16)
                if cmap.get(u) is None or sub.getGlyphID(cmap[u]) != gid:
                    fault("U+%04X does not map to glyph %d" % (u, gid))
        # Components of kept glyphs are kept too; nothing else has data.
        stack = list(kept | {0})
        closure = set(stack)
        while stack:
            g = src["glyf"][src.getGlyphName(stack.pop())]
            if g.isComposite():
                for c in g.components:
                    cid = src.getGlyphID(c.glyphName)
                    if cid not in closure:
                        closure.add(cid)
                        stack.append(cid)
        for gid in range(n):
            empty = loca[gid] == loca[gid + 1]
            if gid in closure and outline(sub, gid) != outline(src, gid):
                fault("kept glyph %d differs" % gid)
            if gid not in closure and not empty:
                fault("unused glyph %d has data" % gid)
    if faults:
        print("\n".join(faults[:20]))
        sys.exit(1)
    print("OK %d tables %d glyphs" % (num_tables, n))


if __name__ == "__main__":
    main()
