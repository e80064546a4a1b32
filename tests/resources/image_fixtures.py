# Makes the image loader fixtures with Pillow, libtiff's tools and, for the
# BMP variants Pillow does not write, byte-exact hand-made files. Each case
# is a line of manifest.txt: "<file> <page> <expectation> <tolerance>",
# where the expectation is a file "<w> <h> <device> <bits>\n" + the pixels
# the loader must produce (rows top-down, packed), or an error code.
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

W, H = 37, 23
rng = np.random.default_rng(7)
noise = rng.integers(0, 256, (H, W, 3), dtype=np.uint8)
yy, xx = np.mgrid[0:H, 0:W]
smooth = np.stack([xx * 255 // (W - 1), yy * 255 // (H - 1), (xx + yy) * 255 // (W + H - 2)], -1).astype(np.uint8)
bits = rng.integers(0, 2, (H, W)).astype(bool)
manifest = []


def expect(name, array, device, depth, width=None):
    h, w = array.shape[0], width if width is not None else array.shape[1]
    with open(name, "wb") as f:
        f.write(b"%d %d %d %d\n" % (w, h, device, depth))
        f.write(np.ascontiguousarray(array).tobytes())
    return name


def packed(bitmap):
    # 1-bit rows, most significant bit first, 1 = white.
    return np.packbits(bitmap.astype(np.uint8), axis=1)


def case(file, expectation, page=0, tolerance=0):
    manifest.append("%s %d %s %d" % (file, page, expectation, tolerance))


# PNG: every kind becomes 8-bit gray or RGB.
Image.fromarray(noise).save("rgb.png")
case("rgb.png", expect("rgb.png.x", noise, 3, 8))
Image.fromarray(noise[..., 0]).save("gray.png")
case("gray.png", expect("gray.png.x", noise[..., 0], 1, 8))
palette = np.array([[255, 0, 0], [0, 128, 0], [0, 0, 255], [250, 250, 10], [7, 7, 7]], dtype=np.uint8)
index = rng.integers(0, 5, (H, W)).astype(np.uint8)
p = Image.fromarray(index, "P")
p.putpalette(palette.flatten().tolist())
p.save("palette.png", transparency=1)
case("palette.png", expect("palette.png.x", palette[index], 3, 8))
wide = (noise[..., 0].astype(np.uint16) << 8) | noise[..., 1]
Image.fromarray(wide).save("gray16.png")
case("gray16.png", expect("gray16.png.x", (wide >> 8).astype(np.uint8), 1, 8))
Image.fromarray(np.dstack([noise[..., 2], noise[..., 0]]), "LA").save("la.png")
case("la.png", expect("la.png.x", noise[..., 2], 1, 8))
Image.fromarray(np.dstack([noise, noise[..., :1]]), "RGBA").save("rgba.png")
case("rgba.png", expect("rgba.png.x", noise, 3, 8))
Image.fromarray(bits).save("bilevel.png")
case("bilevel.png", expect("bilevel.png.x", bits.astype(np.uint8) * 255, 1, 8))

# JPEG: compared with Pillow's decoding of the same file (CMYK as ink).
Image.fromarray(smooth).save("rgb.jpg", quality=95)
case("rgb.jpg", expect("rgb.jpg.x", np.array(Image.open("rgb.jpg").convert("RGB")), 3, 8), tolerance=3)
Image.fromarray(smooth[..., 1]).save("gray.jpg", quality=95)
case("gray.jpg", expect("gray.jpg.x", np.array(Image.open("gray.jpg")), 1, 8), tolerance=3)
Image.fromarray(np.dstack([smooth, smooth[..., :1]]), "CMYK").save("cmyk.jpg", quality=95)
case("cmyk.jpg", expect("cmyk.jpg.x", np.array(Image.open("cmyk.jpg")), 4, 8), tolerance=3)

# TIFF: four pages of different kinds; libtiff's tools for the variants.
pages = [Image.fromarray(noise), Image.fromarray(noise[..., 1]), Image.fromarray(bits),
         Image.fromarray(wide)]
pages[0].save("multi.tif", save_all=True, append_images=pages[1:])
case("multi.tif", expect("multi0.x", noise, 3, 8), page=0)
case("multi.tif", expect("multi1.x", noise[..., 1], 1, 8), page=1)
case("multi.tif", expect("multi2.x", packed(bits), 1, 1, W), page=2)
case("multi.tif", expect("multi3.x", wide.astype(">u2"), 1, 16), page=3)
case("multi.tif", "0x00007", page=4)
Image.fromarray(np.dstack([noise, noise[..., :1]]), "CMYK").save("cmyk.tif")
case("cmyk.tif", expect("cmyk.tif.x", np.dstack([noise, noise[..., :1]]), 4, 8))
pages[0].save("rgb.tif")
subprocess.run(["tiffcp", "-c", "lzw", "rgb.tif", "lzw.tif"], check=True)
case("lzw.tif", "rgb.png.x")
subprocess.run(["tiffcp", "-p", "separate", "rgb.tif", "planar.tif"], check=True)
case("planar.tif", "rgb.png.x")
subprocess.run(["tiffcp", "-t", "-w", "16", "-l", "16", "rgb.tif", "tiled.tif"], check=True)
case("tiled.tif", "0x0000F")
# A palette page gives the palette's colours; JPEG-coded YCbCr gives RGB.
p.save("palette.tif")
case("palette.tif", "palette.png.x")
Image.fromarray(smooth).save("smooth.tif")
subprocess.run(["tiffcp", "-c", "jpeg:95", "smooth.tif", "jpeg.tif"], check=True)
case("jpeg.tif", expect("smooth.x", smooth, 3, 8), tolerance=12)
# RGB and gray with an extra (alpha) sample: the colour stays, the alpha
# goes, as with PNG. Four samples are CMYK only when the page says so.
Image.fromarray(np.dstack([noise, noise[..., :1]]), "RGBA").save("rgba.tif")
case("rgba.tif", "rgb.png.x")
Image.fromarray(np.dstack([noise[..., 2], noise[..., 0]]), "LA").save("la.tif")
case("la.tif", "la.png.x")
subprocess.run(["tiffcp", "-p", "separate", "rgba.tif", "planar_rgba.tif"], check=True)
case("planar_rgba.tif", "rgb.png.x")
red = np.zeros((H, W, 4), dtype=np.uint8)
red[..., 0] = red[..., 3] = 255
Image.fromarray(red, "RGBA").save("red_rgba.tif")
case("red_rgba.tif", expect("red.x", red[..., :3], 3, 8))
# Min-is-white data: bilevel and gray both come out with 0 = black.
pages[2].save("white1.tif")
subprocess.run(["tiffset", "-s", "262", "0", "white1.tif"], check=True)
case("white1.tif", expect("white1.x", packed(~bits), 1, 1, W))
pages[1].save("white8.tif")
subprocess.run(["tiffset", "-s", "262", "0", "white8.tif"], check=True)
case("white8.tif", expect("white8.x", 255 - noise[..., 1], 1, 8))


def bare_tiff(name, width, height, rows):
    # A bilevel TIFF without PhotometricInterpretation, which Pillow and
    # libtiff's tools always write: the format then means min-is-white.
    data = bytes(rows)
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, 1), (259, 3, 1, 1),
               (273, 4, 1, 8), (277, 3, 1, 1), (278, 4, 1, height), (279, 4, 1, len(data))]
    ifd_at = 8 + len(data)
    out = b"II*\x00" + struct.pack("<I", ifd_at) + data + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        packed_value = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed_value
    out += struct.pack("<I", 0)
    open(name, "wb").write(out)


bare_tiff("bare.tif", 16, 2, [0x0F, 0xF0, 0xAA, 0x55])
case("bare.tif", expect("bare.x", np.array([[0xF0, 0x0F], [0x55, 0xAA]], dtype=np.uint8), 1, 1, 16))

# BMP from Pillow.
Image.fromarray(noise).save("rgb24.bmp")
case("rgb24.bmp", "rgb.png.x")
Image.fromarray(np.dstack([noise, noise[..., :1]]), "RGBA").save("rgb32.bmp")
case("rgb32.bmp", "rgb.png.x")
p.save("pal8.bmp")
case("pal8.bmp", "palette.png.x")
Image.fromarray(bits).save("bw1.bmp")
case("bw1.bmp", expect("bw1.x", packed(bits), 1, 1, W))


def bmp(name, width, height, bitcount, rows_bottom_up, palette=b"", compression=0, header_size=40,
        masks=b"", clr_used=0, pixel_data=None):
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bitcount, compression, 0, 2835, 2835,
                       clr_used, 0)
    info += b"\0" * (header_size - 40)
    extra = masks + palette
    data = pixel_data if pixel_data is not None else b"".join(rows_bottom_up)
    off = 14 + header_size + len(extra)
    open(name, "wb").write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + extra + data)


def pad(row):
    return row + b"\0" * (-len(row) % 4)


def quads(colors):
    return b"".join(bytes([b, g, r, 0]) for r, g, b in colors)


# 1-bit with white as entry 0: the bits are inverted so that 0 is black.
rows = [pad(bytes(r)) for r in packed(bits)[::-1]]
bmp("white0.bmp", W, H, 1, rows, quads([(255, 255, 255), (0, 0, 0)]))
case("white0.bmp", expect("white0.x", packed(~bits), 1, 1, W))
# 4-bit, top-down (negative height), a later header version (124 bytes).
index16 = rng.integers(0, 16, (H, W)).astype(np.uint8)
pal16 = rng.integers(0, 256, (16, 3), dtype=np.uint8)
nibbles = np.zeros((H, (W + 1) // 2 * 2), dtype=np.uint8)
nibbles[:, :W] = index16
rows = [pad(bytes((nibbles[y, 0::2] << 4) | nibbles[y, 1::2])) for y in range(H)]
bmp("pal4.bmp", W, -H, 4, rows, quads(pal16.tolist()), header_size=124)
case("pal4.bmp", expect("pal4.x", pal16[index16], 3, 8))
# 8-bit with biClrUsed 0: 256 palette entries.
pal256 = rng.integers(0, 256, (256, 3), dtype=np.uint8)
index256 = rng.integers(0, 256, (H, W)).astype(np.uint8)
bmp("pal8full.bmp", W, H, 8, [pad(bytes(r)) for r in index256[::-1]], quads(pal256.tolist()))
case("pal8full.bmp", expect("pal8full.x", pal256[index256], 3, 8))
# 16-bit 5-5-5 (no masks) and 5-6-5 (bit-field masks).
p16 = rng.integers(0, 65536, (H, W)).astype(np.uint16)
p16[0, 0] = 0x7FFF
p16[0, 1] = 0x07E0
rows16 = [pad(r.astype("<u2").tobytes()) for r in p16[::-1]]
bmp("rgb555.bmp", W, H, 16, rows16)
e555 = np.dstack([((p16 >> 10) & 31) * 255 // 31, ((p16 >> 5) & 31) * 255 // 31, (p16 & 31) * 255 // 31])
case("rgb555.bmp", expect("rgb555.x", e555.astype(np.uint8), 3, 8))
bmp("rgb565.bmp", W, H, 16, rows16, compression=3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F))
e565 = np.dstack([(p16 >> 11) * 255 // 31, ((p16 >> 5) & 63) * 255 // 63, (p16 & 31) * 255 // 31])
case("rgb565.bmp", expect("rgb565.x", e565.astype(np.uint8), 3, 8))
# RLE8 on a 6 x 4 image: an encoded run, an absolute run of odd length, an
# early end of line, a delta, and the end of the bitmap before the top row.
pal = [(10, 20, 30), (200, 0, 0), (0, 200, 0), (0, 0, 200), (90, 90, 90)]
rle = bytes([3, 1, 0, 3, 2, 3, 2, 0, 0, 0,  # file row 0: 1 1 1 2 3 2
             2, 4, 0, 0,                  # file row 1: 4 4, then end of line
             0, 2, 2, 0, 1, 3,            # delta (2, 0) on row 2, then 3 at column 2
             0, 0, 0, 1])                 # end of line, end of bitmap: row 3 untouched
bmp("rle8.bmp", 6, 4, 8, [], quads(pal), compression=1, clr_used=5, pixel_data=rle)
decoded = np.zeros((4, 6), dtype=np.uint8)
decoded[0] = [1, 1, 1, 2, 3, 2]
decoded[1, :2] = 4
decoded[2, 2] = 3
case("rle8.bmp", expect("rle8.x", np.array(pal, dtype=np.uint8)[decoded[::-1]], 3, 8))
# RLE8 data that ends without any mark: decoding stops at the stream's end.
bmp("rle8cut.bmp", 6, 4, 8, [], quads(pal), compression=1, clr_used=5, pixel_data=bytes([200, 1]))
cut = np.zeros((4, 6), dtype=np.uint8)
cut[0] = 1
case("rle8cut.bmp", expect("rle8cut.x", np.array(pal, dtype=np.uint8)[cut[::-1]], 3, 8))

# Files the loaders refuse.
open("unknown.bin", "wb").write(b"GIF89a")
case("unknown.bin", "0x00013")
open("empty.bin", "wb").write(b"")
case("empty.bin", "0x00011")
data = open("rgb.png", "rb").read()
open("cut.png", "wb").write(data[: len(data) // 2])
case("cut.png", "0x0000E")
open("notbmp.bin", "wb").write(b"BX" + b"\0" * 60)
case("notbmp.bin", "0x00014")
bmp("rle4.bmp", 4, 4, 4, [], quads(pal), compression=2, pixel_data=b"\0\1")
case("rle4.bmp", "0x00015")
bmp("rle8in4.bmp", 4, 4, 4, [], quads(pal), compression=1, pixel_data=bytes([200, 1]))
case("rle8in4.bmp", "0x00015")
bmp("depth2.bmp", 4, 4, 2, [b"\0\0\0\0"] * 4)
case("depth2.bmp", "0x00014")
bmp("negwidth.bmp", -4, 4, 24, [])
case("negwidth.bmp", "0x00014")
bmp("huge.bmp", 0x7FFFFFFF, 0x7FFFFFFF, 24, [])
case("huge.bmp", "0x00014")
bmp("minheight.bmp", 4, -0x80000000, 24, [])
case("minheight.bmp", "0x00014")
# A truncated pixel area and an offset past the end: rows stay black.
bmp("short.bmp", 2, 2, 24, [], pixel_data=bytes([1, 2, 3]))
case("short.bmp", expect("short.x", np.array([[[0, 0, 0]] * 2, [[3, 2, 1], [0, 0, 0]]], dtype=np.uint8), 3, 8))
# Rows past the end of a palette file read as index 0, so they take entry
# 0's colour; in a 1-bit file with white as entry 0 they come out white.
shortpal = [(10, 20, 30), (200, 100, 50)]
bmp("shortpal.bmp", 3, 5, 8, [], quads(shortpal), clr_used=2, pixel_data=bytes([1, 0, 1, 0, 1]))
# File rows (bottom-up) 1 0 1 | 1, then nothing.
a, b = shortpal
rows_top_down = [[a, a, a]] * 3 + [[b, a, a], [b, a, b]]
case("shortpal.bmp", expect("shortpal.x", np.array(rows_top_down, dtype=np.uint8), 3, 8))
bmp("shortwhite.bmp", 8, 4, 1, [], quads([(255, 255, 255), (0, 0, 0)]), pixel_data=bytes([0x0F, 0, 0, 0]))
case("shortwhite.bmp", expect("shortwhite.x", np.array([[0xFF]] * 3 + [[0xF0]], dtype=np.uint8), 1, 1, 8))

# Images without a row or a column, which no reader can draw.
bmp("width0.bmp", 0, 4, 24, [])
case("width0.bmp", "0x00007")
bmp("height0.bmp", 4, 0, 24, [])
case("height0.bmp", "0x00007")
bmp("width0bw.bmp", 0, 4, 1, [], quads([(0, 0, 0), (255, 255, 255)]))
case("width0bw.bmp", "0x00007")
bare_tiff("width0.tif", 0, 2, [0, 0])
case("width0.tif", "0x0000F")


# Sizes far beyond the decoding limit, claimed by small files, and cut
# files. Only a cut JPEG decodes: libjpeg ends it with an end-of-image mark.
import zlib


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


open("huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 60000, 60000, 8, 2, 0, 0, 0))
                             + png_chunk(b"IDAT", zlib.compress(b"\0" * 100)) + png_chunk(b"IEND", b""))
case("huge.png", "0x0000E")


def adam7_png(name, rgb):
    # An interlaced RGB PNG, which Pillow does not write: the seven passes'
    # rows, each with filter 0, in one IDAT.
    h, w = rgb.shape[:2]
    raw = b""
    for x0, y0, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                           (0, 1, 1, 2)]:
        sub = rgb[y0::dy, x0::dx]
        if sub.shape[0] and sub.shape[1]:
            raw += b"".join(b"\0" + row.tobytes() for row in sub)
    open(name, "wb").write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 1))
                           + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


adam7_png("interlaced.png", noise)
case("interlaced.png", "rgb.png.x")
open("width0.png", "wb").write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 0, 4, 8, 2, 0, 0, 0))
                               + png_chunk(b"IDAT", zlib.compress(b"\0" * 4)) + png_chunk(b"IEND", b""))
case("width0.png", "0x0000E")
jpeg = bytearray(open("rgb.jpg", "rb").read())
sof = jpeg.find(b"\xff\xc0")
jpeg[sof + 5:sof + 9] = struct.pack(">HH", 65000, 65000)
open("huge.jpg", "wb").write(jpeg)
case("huge.jpg", "0x00011")
jpeg[sof + 5:sof + 9] = struct.pack(">HH", 0, 23)
open("height0.jpg", "wb").write(jpeg)
case("height0.jpg", "0x00011")
pages[0].save("huge.tif")
subprocess.run(["tiffset", "-s", "256", "3000000000", "huge.tif"], check=True)
subprocess.run(["tiffset", "-s", "257", "3000000000", "huge.tif"], check=True)
case("huge.tif", "0x0000F")
data = open("rgb.tif", "rb").read()
open("cut.tif", "wb").write(data[: len(data) // 2])
case("cut.tif", "0x0000F")
data = open("rgb.jpg", "rb").read()
sos = data.find(b"\xff\xda")
open("cut.jpg", "wb").write(data[: (sos + len(data)) // 2])
case("cut.jpg", "shape:37x23x3x8")
bmp("faroff.bmp", 2, 2, 24, [], pixel_data=bytes(range(12)))
far = bytearray(open("faroff.bmp", "rb").read())
far[10:14] = struct.pack("<I", 0xFFFFFFF0)
open("faroff.bmp", "wb").write(far)
case("faroff.bmp", expect("black2x2.x", np.zeros((2, 2, 3), dtype=np.uint8), 3, 8))
bmp("bigheader.bmp", 2, 2, 8, [b"\1\2\0\0", b"\3\4\0\0"], quads(pal), header_size=40)
big = bytearray(open("bigheader.bmp", "rb").read())
big[14:18] = struct.pack("<I", 0xFFFFFFF0)
open("bigheader.bmp", "wb").write(big)
case("bigheader.bmp", "black2x2.x")

# Not in the manifest: files whose pixels are many but plain, for the
# tests of what a load costs under a lowered decoding limit.
Image.new("L", (1, 1000000), 90).save("tall.png")
square = Image.fromarray(np.tile(smooth, (45, 28, 1))[:1024, :1024].copy())
square.save("square.jpg", quality=80)
square.save("square_progressive.jpg", quality=80, progressive=True)
Image.new("RGB", (512, 512), (10, 20, 30)).save("plain.tif", compression="tiff_deflate")
Image.new("1", (2048, 2048), 1).save("plain1.tif", compression="group4")

open("manifest.txt", "w").write("\n".join(manifest) + "\n")
