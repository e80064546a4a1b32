"""Encrypted files in shapes that other producers write and no installed tool
does, for the seed corpus and the tests:

  direct IN OUT
      IN, a file with a classic cross-reference table whose trailer names
      its Encrypt dictionary, rewritten so that the trailer holds the
      dictionary itself; the object that held it becomes a free entry.
      Nothing before the trailer moves.
  strip-id IN OUT
      IN with the ID of its last trailer blanked out, so that nothing
      moves. Only a file whose key does not depend on the identifier
      (revision 5) still opens so.
  noid REVISION USER OWNER TITLE TEXT OUT [direct]
      A three-page file encrypted with RC4 whose trailer has no ID: its key
      is derived with an empty first identifier. Revision 2 is RC4 40-bit,
      3 RC4 128-bit, 4 RC4 128-bit through a crypt filter with a metadata
      stream left plain (EncryptMetadata false). Page 1 shows TEXT, the
      Info dictionary holds TITLE. With "direct" the trailer holds the
      Encrypt dictionary itself.

The cipher is written here from the published algorithms, apart from any
reader under test.
"""

import hashlib
import re
import sys

PADDING = bytes.fromhex("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a")


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for c in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(c ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def padded(password):
    return (password + PADDING)[:32]


def direct(source, target):
    b = open(source, "rb").read()
    table = b.rindex(b"\nxref") + 1
    trailer = b.index(b"trailer", table)
    ref = re.search(rb"/Encrypt (\d+) 0 R", b[trailer:])
    number = int(ref.group(1))
    start = re.search(rb"(?<![0-9])%d 0 obj" % number, b).end()
    body = b[start:b.index(b"endobj", start)].strip()
    xref = b[table:trailer]
    first = int(re.match(rb"xref\s+(\d+)", xref).group(1))
    at = re.search(rb"xref\s+\d+\s+\d+\s*\r?\n", xref).end() + (number - first) * 20
    xref = xref[:at] + b"0000000000 00001 f" + xref[at + 18:]
    tail = b[trailer:].replace(ref.group(0), b"/Encrypt " + body, 1)
    open(target, "wb").write(b[:table] + xref + tail)


def strip_id(source, target):
    b = open(source, "rb").read()
    trailer = b.rindex(b"trailer")
    found = re.search(rb"/ID\s*\[[^\]]*\]", b[trailer:])
    blank = b" " * len(found.group(0))
    open(target, "wb").write(b[:trailer + found.start()] + blank + b[trailer + found.end():])


def md5(data):
    return hashlib.md5(data).digest()


def passes(key, data, order):
    for i in order:
        data = rc4(bytes(k ^ i for k in key), data)
    return data


def without_id(revision, user, owner, title, text, target, direct_encrypt):
    p = -4
    n = 5 if revision == 2 else 16
    plain_metadata = revision == 4
    owner_key = md5(padded(owner))
    if revision >= 3:
        for _ in range(50):
            owner_key = md5(owner_key[:n])
    o = passes(owner_key[:n], padded(user), range(20 if revision >= 3 else 1))
    key = md5(padded(user) + o + p.to_bytes(4, "little", signed=True) + (b"\xff" * 4 if plain_metadata else b""))
    if revision >= 3:
        for _ in range(50):
            key = md5(key[:n])
    key = key[:n]
    if revision == 2:
        u = rc4(key, PADDING)
    else:
        u = passes(key, md5(PADDING), range(20)) + b"\0" * 16

    def crypt(number, data):
        return rc4(md5(key + number.to_bytes(3, "little") + b"\0\0")[:min(n + 5, 16)], data)

    def string(number, data):
        return b"<" + crypt(number, data).hex().encode() + b">"

    def stream(number, data, head=b""):
        data = crypt(number, data) if number else data
        return b"<<" + head + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"

    texts = [text, b"Second page", b"Third page"]
    bodies = {
        1: b"<< /Type /Catalog /Pages 2 0 R" + (b" /Metadata 12 0 R" if plain_metadata else b"") + b" >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        9: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        10: b"<< /Title " + string(10, title) + b" /Producer " + string(10, b"encrypted_shapes") + b" >>",
    }
    for k in range(3):
        bodies[3 + k] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                         b"/Resources << /Font << /F1 9 0 R >> >> /Contents %d 0 R >>" % (6 + k))
        bodies[6 + k] = stream(6 + k, b"BT /F1 24 Tf 72 700 Td (" + texts[k] + b") Tj ET")
    if plain_metadata:
        bodies[12] = stream(0, b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                               b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", b" /Type /Metadata /Subtype /XML")
    encrypt = b"<< /Filter /Standard /V %d /R %d /Length %d /P %d /O <%s> /U <%s>" % (
        {2: 1, 3: 2, 4: 4}[revision], revision, 8 * n, p, o.hex().encode(), u.hex().encode())
    if revision == 4:
        encrypt += (b" /CF << /StdCF << /CFM /V2 /Length 16 /AuthEvent /DocOpen >> >>"
                    b" /StmF /StdCF /StrF /StdCF /EncryptMetadata false")
    encrypt += b" >>"
    if not direct_encrypt:
        bodies[11] = encrypt
    data = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
    offsets = {}
    for number in sorted(bodies):
        offsets[number] = len(data)
        data += b"%d 0 obj\n" % number + bodies[number] + b"\nendobj\n"
    size = max(bodies) + 1
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
    for number in range(1, size):
        data += b"%010d 00000 n\r\n" % offsets[number] if number in offsets else b"0000000000 00001 f\r\n"
    data += b"trailer\n<< /Size %d /Root 1 0 R /Info 10 0 R /Encrypt %s >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, encrypt if direct_encrypt else b"11 0 R", xref)
    open(target, "wb").write(data)


def main(args):
    if args[:1] == ["direct"] and len(args) == 3:
        direct(args[1], args[2])
    elif args[:1] == ["strip-id"] and len(args) == 3:
        strip_id(args[1], args[2])
    elif args[:1] == ["noid"] and len(args) in (7, 8) and args[1] in ("2", "3", "4"):
        values = [a.encode() for a in args[2:6]]
        without_id(int(args[1]), *values, args[6], args[7:] == ["direct"])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
